/*
 * Runs the helper script a11y_tree.py under python3 as a child process and keeps the main run loop
 * turning until its output arrives. It then parses each tab-separated line into an AccessibleNode
 * holding depth, role, name, description and comma-separated states. all and find filter those
 * nodes by role, and optionally by name, in tree order. dump prints them indented after any error
 * text. A failure leaves nodes empty and puts the reason in error.
 */
#include "a11y_tree.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/core/run_loop.h"

namespace {

// Pads to five fields so the parser can index f[0] to f[4] even when trailing fields are missing;
// a line such as "3\tlabel\tHi" yields three fields and gets two empty ones.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  while (out.size() < 5) out.emplace_back();
  return out;
}

}  // namespace

std::vector<const AccessibleNode*> AccessibleTree::all(const std::string& role,
                                                       const std::string* name) const {
  std::vector<const AccessibleNode*> out;
  for (const AccessibleNode& n : nodes) {
    if (n.role == role && (!name || n.name == *name)) out.push_back(&n);
  }
  return out;
}

// The first match in tree order, or nullptr when no node has both the role and the name.
const AccessibleNode* AccessibleTree::find(const std::string& role, const std::string& name) const {
  auto found = all(role, &name);
  return found.empty() ? nullptr : found.front();
}

std::string AccessibleTree::dump() const {
  std::string out = error;
  for (const AccessibleNode& n : nodes) {
    out += "\n" + std::string(size_t(n.depth) * 2, ' ') + n.role + " \"" + n.name + "\"";
    if (!n.description.empty()) out += " (" + n.description + ")";
  }
  return out;
}

AccessibleTree readAccessibleTree(const std::string& application, bool focusedOnly) {
  AccessibleTree tree;
  const char* source = std::getenv("FLUMORA_SOURCE_DIR");
  // Without FLUMORA_SOURCE_DIR the script is looked up relative to the current directory.
  std::string script = std::string(source ? source : ".") + "/tests/platform/gtk/a11y_tree.py";
  std::vector<const char*> argv = {"/usr/bin/python3", script.c_str(), application.c_str(),
                                   "--wait", "20"};
  if (focusedOnly) argv.push_back("--focused");
  argv.push_back(nullptr);
  GError* e = nullptr;
  GSubprocess* p = g_subprocess_newv(
      argv.data(),
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &e);
  if (!p) {
    tree.error = e->message;
    g_error_free(e);
    return tree;
  }
  struct Result {
    bool done = false;
    std::string out, err, failure;
  };
  // Kept when the helper never answers: its callback may still come.
  auto* held = new Result;
  Result& result = *held;
  g_subprocess_communicate_utf8_async(
      p, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        char *out = nullptr, *err = nullptr;
        GError* e = nullptr;
        if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), res, &out, &err, &e)) {
          r->out = out ? out : "";
          r->err = err ? err : "";
        } else {
          r->failure = e->message;
          g_error_free(e);
        }
        g_free(out);
        g_free(err);
        r->done = true;
      },
      held);
  // Bounded: the script gives up on its own after its wait.
  if (!flumora::RunLoop::main().runUntil([&] { return result.done; }, 60)) {
    // After killing the helper, the loop gets five more seconds for the pending callback to
    // arrive.
    g_subprocess_force_exit(p);
    flumora::RunLoop::main().runUntil([&] { return result.done; }, 5);
    tree.error = "the accessibility helper did not finish";
  } else if (!result.failure.empty()) {
    tree.error = result.failure;
  } else if (!g_subprocess_get_successful(p)) {
    tree.error = "the accessibility helper failed: " + result.err;
  }
  g_object_unref(p);
  // If the callback still has not come, the Result stays allocated so a late callback writes into
  // live memory.
  if (!result.done) return tree;
  std::unique_ptr<Result> owned(held);
  if (!tree.error.empty()) return tree;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    auto f = fields(line);
    AccessibleNode n;
    // A depth that is not a number reads as 0.
    n.depth = std::atoi(f[0].c_str());
    n.role = f[1];
    n.name = f[2];
    n.description = f[3];
    std::istringstream states(f[4]);
    std::string s;
    while (std::getline(states, s, ',')) n.states.insert(s);
    tree.nodes.push_back(std::move(n));
  }
  return tree;
}
