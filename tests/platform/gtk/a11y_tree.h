#pragma once

// The accessible tree of this process's application as a screen reader
// reads it over AT-SPI, through the helper script a11y_tree.py. Our loop
// keeps running while the script asks, since the application answers it.

#include <set>
#include <string>
#include <vector>

struct AccessibleNode {
  int depth = 0;
  std::string role;  // AT-SPI's role name: "push button", "label", ...
  std::string name;
  std::string description;
  std::set<std::string> states;  // "focused", "enabled", "modal", ...
  bool has(const std::string& state) const { return states.count(state) != 0; }
};

struct AccessibleTree {
  std::vector<AccessibleNode> nodes;
  std::string error;  // what went wrong when there are no nodes

  // Every node with the role, in tree order (and with the name, when given).
  std::vector<const AccessibleNode*> all(const std::string& role,
                                         const std::string* name = nullptr) const;
  const AccessibleNode* find(const std::string& role, const std::string& name) const;
  std::string dump() const;
};

// The whole tree of the application named `application`, or (focusedOnly)
// the objects that have the keyboard focus.
AccessibleTree readAccessibleTree(const std::string& application = "Flumora",
                                  bool focusedOnly = false);
