#include "platform/core/value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace flumora;

TEST(Value, StringsInlineAndOnTheHeapReadBackTheSame) {
  for (size_t n : {0, 1, 13, 14, 15, 16, 100, 100000}) {
    std::string s(n, 'x');
    if (n) s[n - 1] = 'y';
    Value v(s);
    EXPECT_EQ(v.str(), s);
    Value copy = v;
    Value moved = std::move(v);
    EXPECT_EQ(copy.str(), s);
    EXPECT_EQ(moved.str(), s);
    EXPECT_TRUE(v.isNull());  // NOLINT: a moved-from value is null
  }
  // Embedded NUL bytes are kept.
  EXPECT_EQ(Value(std::string_view("a\0b", 3)).str().size(), 3u);
}

TEST(Value, NumbersKeepTheirKindAndCompareByValue) {
  Value dec(*Decimal::fromLiteral("1.0"));
  Value integer(1);
  Value real(1.0);
  Value boolean(true);
  EXPECT_EQ(dec.kind(), Value::Kind::Number);
  EXPECT_EQ(integer.kind(), Value::Kind::Integer);
  EXPECT_EQ(real.kind(), Value::Kind::Real);
  EXPECT_TRUE(boolean.isBool());
  EXPECT_FALSE(boolean.isNumber());
  EXPECT_EQ(dec, integer);
  EXPECT_EQ(integer, real);
  EXPECT_NE(boolean, integer);
  EXPECT_EQ(Value(*Decimal::fromLiteral("123456789012345678901234567890")).numberText(),
            "123456789012345678901234567890");
  EXPECT_EQ(Value(*Decimal::fromLiteral("-7.25")).doubleValue(), -7.25);
  EXPECT_EQ(Value(2.75).intValue(), 2);
}

TEST(Value, ArraysAreValuesCopiedOnWrite) {
  Array a{1, "two", 3.5};
  Array b = a;
  b.push_back(Value());
  b.mutableAt(0) = Value("one");
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0], Value(1));
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].str(), "one");
  b.erase(1);
  b.insert(0, Value(false));
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0], Value(false));
  EXPECT_EQ(b[1].str(), "one");
  EXPECT_EQ(b[2], Value(3.5));
  for (int i = 0; i < 1000; ++i) b.push_back(i);
  EXPECT_EQ(b[1003].intValue(), 999);
}

TEST(Value, DictionariesKeepInsertionOrderAndReplaceInPlace) {
  // Enough keys to switch from a linear scan to the hash index.
  Dictionary d;
  for (int i = 0; i < 40; ++i) d.set("k" + std::to_string(i), i);
  d.set("k3", "three");
  ASSERT_EQ(d.size(), 40u);
  EXPECT_EQ(d.keys()[3], "k3");
  EXPECT_EQ(d.get("k3").str(), "three");
  EXPECT_TRUE(d.get("missing").isNull());
  Dictionary copy = d;
  EXPECT_TRUE(d.remove("k0"));
  EXPECT_FALSE(d.remove("k0"));
  EXPECT_EQ(d.size(), 39u);
  EXPECT_EQ(d.keys()[0], "k1");
  EXPECT_EQ(d.get("k39").intValue(), 39);
  EXPECT_EQ(copy.size(), 40u);
  EXPECT_EQ(copy.get("k0").intValue(), 0);
  // Equality ignores order.
  Dictionary x{{"a", 1}, {"b", 2}}, y{{"b", 2}, {"a", 1}};
  EXPECT_EQ(x, y);
}

TEST(Value, AdoptedEntriesKeepFirstPositionAndLastValue) {
  for (int n : {3, 20, 300}) {  // compared in turn, filtered by a hash, indexed
    for (bool repeat : {false, true}) {
      std::vector<Dictionary::Entry> entries;
      for (int i = 0; i < n; ++i) entries.push_back({Value("k" + std::to_string(i)), Value(i)});
      if (repeat) entries.push_back({Value("k1"), Value("late")});
      Dictionary d = Dictionary::adopt(entries.data(), entries.size());
      ASSERT_EQ(d.size(), size_t(n));
      EXPECT_EQ(d.keys()[1], "k1");
      EXPECT_EQ(d.get("k1").str(), repeat ? "late" : "");
      // Everything was taken: a caller may forget the entries without dropping them.
      for (const Dictionary::Entry& e : entries) EXPECT_TRUE(e.key.isNull() && e.value.isNull());
    }
  }
}

TEST(Value, ShortStringsKeepTheirBytesAtEveryLength) {
  const std::string source(
      "\x01"
      "abc\xff"
      "def\0ghijklmnopq",
      20);
  for (size_t n = 0; n <= source.size(); ++n) {
    const std::string text = source.substr(0, n);
    SCOPED_TRACE(n);
    const Value v(text);
    EXPECT_EQ(v.str(), text);
    EXPECT_EQ(v, Value(std::string(text)));  // made from other bytes
    EXPECT_NE(v, Value(text + "r"));
    Dictionary d{{"zz", 0}, {text, 1}};
    EXPECT_EQ(d.get(text).intValue(), 1);
  }
}

TEST(Value, KeysOfEveryLengthAreFoundAndRepeatsDetected) {
  // Keys around the inline size, with shared prefixes and embedded NULs: short
  // keys are compared by their in-value bytes, long ones by their text.
  const std::vector<std::string> keys = {"",
                                         std::string("\0", 1),
                                         std::string("a\0", 2),
                                         "a",
                                         "abcdefghijklm",
                                         "abcdefghijklmn",
                                         "abcdefghijklmno",
                                         "abcdefghijklmnop",
                                         "abcdefghijklmnopq",
                                         "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH",
                                         "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGI"};
  for (size_t filler : {0, 30, 200}) {  // up to and past the size adopt indexes at once
    std::vector<Dictionary::Entry> entries;
    for (size_t i = 0; i < keys.size(); ++i) entries.push_back({Value(keys[i]), Value(int(i))});
    for (size_t i = 0; i < filler; ++i)
      entries.push_back({Value("f" + std::to_string(i)), Value()});
    for (size_t i = 0; i < keys.size(); ++i)
      entries.push_back({Value(keys[i]), Value(int(100 + i))});
    Dictionary d = Dictionary::adopt(entries.data(), entries.size());
    ASSERT_EQ(d.size(), keys.size() + filler);
    for (size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "filler " << filler << " key " << i);
      EXPECT_EQ(d.keys()[i], keys[i]);
      ASSERT_NE(d.find(keys[i]), nullptr);
      EXPECT_EQ(d.find(keys[i])->intValue(), int(100 + i));
    }
    EXPECT_EQ(d.find("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGJ"), nullptr);
    EXPECT_EQ(d.find("ab"), nullptr);
    Dictionary grown = d;  // sets on a shared copy, past the adopted capacity
    for (size_t i = 0; i < keys.size(); ++i) grown.set(keys[i] + "+", int(i));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(grown.get(keys[i] + "+").intValue(), int(i));
    EXPECT_TRUE(grown.remove(keys[8]));
    EXPECT_FALSE(grown.contains(keys[8]));
    EXPECT_EQ(grown.get(keys[10]).intValue(), 110);
    EXPECT_EQ(d.size(), keys.size() + filler);
  }
}

TEST(Value, KeysSetAndFoundThroughSlicesOfLargerTexts) {
  // Parsers hand keys over as slices of the text they read, so the bytes
  // around a key differ from one lookup to the next and must not matter. Every
  // length around the inline size and the word size, with and without the
  // hash index.
  const std::string left(48, 'L'), right(48, 'R');
  auto keyOf = [](size_t n) {
    std::string k;
    for (size_t i = 0; i < n; ++i) k += char('a' + (i * 7 + n) % 26);
    return k;
  };
  for (size_t filler : {0, 30}) {
    for (size_t n = 0; n <= 40; ++n) {
      SCOPED_TRACE(testing::Message() << "filler " << filler << " length " << n);
      const std::string key = keyOf(n);
      const std::string first = left + key + right;   // set through this slice
      const std::string second = right + key + left;  // found through this one
      const std::string_view setVia(first.data() + left.size(), n);
      const std::string_view findVia(second.data() + right.size(), n);
      Dictionary d;
      for (size_t i = 0; i < filler; ++i) d.set("f" + std::to_string(i), 0);
      d.set(setVia, 1);
      ASSERT_NE(d.find(findVia), nullptr);
      EXPECT_EQ(d.find(findVia)->intValue(), 1);
      EXPECT_EQ(d.get(key).intValue(), 1);
      d.set(findVia, 2);  // the same key: replaced, not added
      EXPECT_EQ(d.size(), filler + 1);
      EXPECT_EQ(d.get(setVia).intValue(), 2);
      if (n) {
        EXPECT_FALSE(d.contains(std::string_view(first.data() + left.size() - 1, n)));
      }
      EXPECT_TRUE(d.remove(findVia));
      EXPECT_FALSE(d.contains(setVia));
    }
  }
}

TEST(Value, ValuesMadeInOneThreadAreDroppedInAnother) {
  // Freed blocks are kept per thread for reuse; they must move between
  // threads, and a thread that ends must give its kept blocks back.
  std::vector<Value> made;
  std::thread maker([&] {
    for (int i = 0; i < 2000; ++i) {
      Dictionary d;
      for (int k = 0; k < i % 40; ++k)
        d.set("key number " + std::to_string(k), std::string(size_t(i % 300), 'v'));
      made.push_back(Value(std::move(d)));
      made.push_back(Value(Array{std::string(size_t(i), 's'), i}));
    }
    Value dropped(std::string(100, 'd'));  // kept by this thread when it ends
  });
  maker.join();
  std::thread dropper([&] {
    for (int i = 0; i < 1000; ++i) made[size_t(i)] = Value();
  });
  dropper.join();
  for (size_t i = 1000; i < made.size(); ++i) made[i] = Value(std::string(i % 500, 'r'));
  EXPECT_EQ(made.back().str(), std::string((made.size() - 1) % 500, 'r'));
}

TEST(Value, LargeDictionarySharedByThreadsIsIndexedOnceFoundByAll) {
  // The index of a large dictionary is made by its first lookup; threads that
  // look up keys in one shared dictionary at once may all try to make it.
  for (int round = 0; round < 20; ++round) {
    std::vector<Dictionary::Entry> entries;
    for (int i = 0; i < 60; ++i)
      entries.push_back({Value("member key " + std::to_string(i)), Value(i)});
    const Value shared(Dictionary::adopt(entries.data(), entries.size()));
    std::vector<int> found(4, 0);
    std::vector<std::thread> readers;
    for (size_t t = 0; t < found.size(); ++t) {
      readers.emplace_back([&, t] {
        const Value mine = shared;  // a reference of its own, as a handed-over value
        for (int i = 59; i >= 0; --i) {
          const Value* v = mine.dict().find("member key " + std::to_string(i));
          if (v && v->intValue() == i) ++found[t];
        }
      });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(found, std::vector<int>(found.size(), 60));
  }
}

TEST(Value, BlocksStayDistinctWhenTheKeptBlocksChangeSize) {
  // A thread keeps the blocks it frees up to a budget; blocks of one size
  // filling it must give way to another size without any block being handed
  // out twice or lost. Each round keeps all its strings alive, each with
  // text of its own, and checks them all before dropping them.
  std::thread worker([] {
    for (size_t size : {40, 200, 40, 1000, 3000, 200}) {
      for (int round = 0; round < 2; ++round) {
        std::vector<Value> live;
        const size_t count = (size_t(8) << 20) / (size + 16);  // twice the budget and more
        live.reserve(count);
        for (size_t i = 0; i < count; ++i) {
          std::string text(size, 'a');
          std::memcpy(text.data(), &i, sizeof i);
          live.emplace_back(text);
        }
        size_t wrong = 0;
        for (size_t i = 0; i < count; ++i) {
          std::string text(size, 'a');
          std::memcpy(text.data(), &i, sizeof i);
          wrong += live[i].str() != text;
        }
        EXPECT_EQ(wrong, 0u) << size;
      }
    }
  });
  worker.join();
}

TEST(Value, NestedMutationThroughValues) {
  Value root;
  root.mutableDict().set("list", Array{});
  Value list = root.dict().get("list");
  list.mutableArray().push_back("x");
  EXPECT_TRUE(root.dict().get("list").array().empty());
  root.mutableDict().set("list", list);
  EXPECT_EQ(root.dict().get("list").array()[0].str(), "x");
}

TEST(Value, DescriptionIsPropertyListStyle) {
  Value v(Dictionary{{"name", "two words"}, {"list", Array{1, Value(), true}}});
  EXPECT_EQ(v.description(),
            "{\n    name = \"two words\";\n    list = (\n        1,\n        <null>,\n        1\n"
            "    );\n}");
  EXPECT_EQ(Value::date(0).description(), "2001-01-01 00:00:00 +0000");
  EXPECT_EQ(Value::data(std::string_view("\x01\xff", 2)).description(), "<01ff>");
}
