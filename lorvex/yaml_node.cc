#include "lorvex/yaml_node.h"

#include <utility>

namespace lorvex::yaml {
namespace {

void CopyFields(const Node& from, Node* to) {
  to->kind = from.kind;
  to->tag = from.tag;
  to->plain = from.plain;
  to->line = from.line;
  to->value = from.value;
  to->tag_text = from.tag_text;
}

// Copies the descendants of `from` below `to`, level by level from a list of
// pending collections instead of by recursion.
void CopyDescendants(const Node& from, Node* to) {
  struct Pending {
    const Node* from;
    Node* to;
  };
  std::vector<Pending> pending{{&from, to}};
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    // Sized once, so the pointers taken below stay valid.
    p.to->children.resize(p.from->children.size());
    for (size_t i = 0; i < p.from->children.size(); ++i) {
      const Node& child = p.from->children[i];
      CopyFields(child, &p.to->children[i]);
      if (!child.children.empty()) pending.push_back({&child, &p.to->children[i]});
    }
  }
}

}  // namespace

Node::Node(const Node& other) {
  CopyFields(other, this);
  if (!other.children.empty()) CopyDescendants(other, this);
}

Node& Node::operator=(const Node& other) {
  if (this != &other) {
    Node copy(other);  // first, as `other` may lie inside this tree
    *this = std::move(copy);
  }
  return *this;
}

// Moves every collection of the tree onto one list before destroying it, so
// each node is destroyed with no children left and the stack stays flat.
void Node::DestroyChildren() {
  std::vector<std::vector<Node>> pending;
  pending.push_back(std::move(children));
  while (!pending.empty()) {
    std::vector<Node> nodes = std::move(pending.back());
    pending.pop_back();
    for (Node& n : nodes) {
      if (!n.children.empty()) pending.push_back(std::move(n.children));
    }
  }
}

const char* TagName(Tag tag) {
  switch (tag) {
    case Tag::kStr:
      return "str";
    case Tag::kInt:
      return "int";
    case Tag::kFloat:
      return "float";
    case Tag::kBool:
      return "bool";
    case Tag::kNull:
      return "null";
    case Tag::kTimestamp:
      return "timestamp";
    case Tag::kBinary:
      return "binary";
    case Tag::kMap:
      return "map";
    case Tag::kSeq:
      return "seq";
    case Tag::kOther:
      break;
  }
  return "";
}

}  // namespace lorvex::yaml
