#include "lorvex/yaml_read.h"

#include <yaml.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lorvex/yaml_scalar.h"

namespace lorvex::yaml {
namespace {

// ---------------------------------------------------------------------------
// Tags

constexpr std::string_view kStandardPrefix = "tag:yaml.org,2002:";

struct StandardTag {
  std::string_view name;
  Tag tag;
};

constexpr StandardTag kStandardTags[] = {
    {"str", Tag::kStr},       {"int", Tag::kInt},   {"float", Tag::kFloat},
    {"bool", Tag::kBool},     {"null", Tag::kNull}, {"timestamp", Tag::kTimestamp},
    {"binary", Tag::kBinary}, {"map", Tag::kMap},   {"seq", Tag::kSeq},
};

// The tag of an explicitly tagged node. Unknown tags keep their text, the
// standard prefix shortened back to "!!" as it is usually written.
Tag ExplicitTag(std::string_view text, std::string* tag_text) {
  if (text == "!") return Tag::kStr;  // "!" only says: not resolved by its text
  if (text.substr(0, kStandardPrefix.size()) == kStandardPrefix) {
    const std::string_view name = text.substr(kStandardPrefix.size());
    for (const StandardTag& t : kStandardTags) {
      if (t.name == name) return t.tag;
    }
    tag_text->assign("!!").append(name);
    return Tag::kOther;
  }
  tag_text->assign(text);
  return Tag::kOther;
}

std::string_view Text(const yaml_char_t* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

bool IsMergeKey(const Node& n) {
  return n.kind == Kind::kScalar &&
         ((n.plain && n.value == "<<") || (n.tag == Tag::kOther && n.tag_text == "!!merge"));
}

// ---------------------------------------------------------------------------
// libyaml handles

class ParserHandle {
 public:
  ParserHandle() : ok_(yaml_parser_initialize(&parser_) != 0) {}
  ~ParserHandle() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  ParserHandle(const ParserHandle&) = delete;
  ParserHandle& operator=(const ParserHandle&) = delete;

  bool ok() const { return ok_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_;
  bool ok_;
};

class EventHandle {
 public:
  EventHandle() = default;
  ~EventHandle() {
    if (owned_) yaml_event_delete(&event_);
  }
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;

  // Reads the next event; false on a syntax error.
  bool Next(yaml_parser_t* parser) {
    owned_ = yaml_parser_parse(parser, &event_) != 0;
    return owned_;
  }
  const yaml_event_t& get() const { return event_; }

 private:
  yaml_event_t event_;
  bool owned_ = false;
};

int LineOf(const yaml_mark_t& mark) {
  return static_cast<int>(std::min<size_t>(mark.line + 1, INT_MAX));
}

// ---------------------------------------------------------------------------
// What aliases may cost

// What a piece of the tree costs: its nodes, and the bytes of text its
// scalars and tags hold.
struct Cost {
  uint64_t nodes = 0;
  uint64_t bytes = 0;

  Cost& operator+=(const Cost& other) {
    nodes += other.nodes;
    bytes += other.bytes;
    return *this;
  }
  friend Cost operator-(const Cost& a, const Cost& b) {
    return {a.nodes - b.nodes, a.bytes - b.bytes};
  }
};

Cost CostOfNode(const Node& node) { return {1, node.value.size() + node.tag_text.size()}; }

// The cost of the tree below and including `node`.
Cost CostOf(const Node& node) {
  Cost cost = CostOfNode(node);
  if (node.children.empty()) return cost;
  std::vector<const Node*> pending{&node};
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    for (const Node& child : n->children) {
      cost += CostOfNode(child);
      if (!child.children.empty()) pending.push_back(&child);
    }
  }
  return cost;
}

// Copies that aliases expand to, plus the snapshots anchors keep, may add
// this many nodes, or as many as the document spells out itself when that is
// more; and this many bytes of text, or as many as the input holds. An alias
// of a small mapping copies few nodes, one of a large scalar many bytes: the
// two bounds together keep what the copies cost in memory, and in work for
// everything that handles the tree afterwards, within a fixed factor of the
// input or a few tens of megabytes. Legitimate documents (thousands of items
// sharing an anchored mapping) stay far below; an alias bomb passes a bound
// after a few milliseconds, long before its copies would exhaust memory.
constexpr uint64_t kMinAliasNodes = 1'000'000;
constexpr uint64_t kMinAliasBytes = uint64_t{32} << 20;

class AliasBudget {
 public:
  explicit AliasBudget(size_t input_size)
      : max_bytes_(std::max<uint64_t>(kMinAliasBytes, input_size)) {}

  // A node the document spells out.
  void AddOwnNode() { ++own_nodes_; }

  // Whether copies costing `cost` more stay within the budget.
  bool Allows(const Cost& cost) const {
    return copied_.nodes + cost.nodes <= std::max(kMinAliasNodes, own_nodes_) &&
           copied_.bytes + cost.bytes <= max_bytes_;
  }
  void Spend(const Cost& cost) { copied_ += cost; }

 private:
  uint64_t max_bytes_;
  uint64_t own_nodes_ = 0;
  Cost copied_;
};

// Tag handles ("%TAG !e! tag:example.com,2000:", then "!e!x") make libyaml
// copy the handle's prefix into every tag that uses one, so that like an
// alias a few bytes of input can stand for megabytes. The tags' bytes count
// beyond the length of the standard ones ("tag:yaml.org,2002:timestamp"),
// up to the bound on copied text.
constexpr size_t kStandardTagBytes = 32;

class TagBudget {
 public:
  explicit TagBudget(size_t input_size)
      : max_bytes_(std::max<uint64_t>(kMinAliasBytes, input_size)) {}

  // False when the tag of one more node overdraws the budget.
  bool Spend(std::string_view tag) {
    if (tag.size() > kStandardTagBytes) spent_ += tag.size() - kStandardTagBytes;
    return spent_ <= max_bytes_;
  }

 private:
  uint64_t max_bytes_;
  uint64_t spent_ = 0;
};

Error ExcessiveAliasing() { return Error::New("yaml: document contains excessive aliasing"); }

Error ExcessiveTags() { return Error::New("yaml: document contains excessive tag expansion"); }

Error TooDeep() { return Error::New("yaml: exceeded max depth of " + std::to_string(kMaxDepth)); }

// ---------------------------------------------------------------------------
// Tree building

// An anchor's node as it was when its definition ended; aliases copy it.
struct Anchor {
  Node node;
  Cost cost;
  // The levels of collections in the node, itself included (0 for a
  // scalar): an alias adds them below the place where it stands.
  int height = 0;
  uint64_t definition = 0;  // tells a redefinition inside the node from the node's own
  bool complete = false;
};

// A collection being read.
struct Frame {
  Node* node;
  // Its level of nesting, 1 for the document's own collection (plus the
  // levels the document is read below), and the deepest level reached inside
  // it so far, alias copies included.
  int level;
  int deepest;
  Anchor* anchor;  // the anchor this collection defines, or null
  uint64_t definition;
  Cost tree_at_start;  // of the whole tree, when the collection began
  bool has_merge_key = false;
  // Its items, or its entries, go to the sink as they complete.
  bool streamed = false;
};

// The streaming policy: which collections hand their parts to the sink as
// they complete, and the handing over itself. The tree builder asks it at
// the start of each collection and tells it of every completed node.
class Streamer {
 public:
  Streamer(Stream shape, StreamSink& sink) : shape_(shape), sink_(sink) {}

  // Whether the collection `node`, beginning inside the collections `open`
  // (none for the document's own), is streamed: the document's own
  // collection of the shape asked for, or a sequence that is a value of the
  // document's streamed mapping, unless it is anchored (a later alias copies
  // it whole) or the sink wants it whole.
  bool Streams(const Node& node, const std::vector<Frame>& open, bool anchored) const {
    if (open.empty()) {
      return node.kind == (shape_ == Stream::kSequenceItems ? Kind::kSequence : Kind::kMapping);
    }
    if (open.size() != 1 || !open[0].streamed || shape_ != Stream::kMappingEntries ||
        node.kind != Kind::kSequence || anchored) {
      return false;
    }
    const std::vector<Node>& entries = open[0].node->children;
    return entries.size() % 2 == 0 && sink_.StreamList(entries[entries.size() - 2]);
  }

  // A collection begins inside `parent`: an item of a streamed sequence
  // takes over the storage of the last one.
  void Begin(const Frame& parent, Node* node) {
    if (parent.streamed && parent.node->kind == Kind::kSequence) node->children.swap(spare_);
  }

  // A merge key stands in the mapping of `frame`. The entries it merges come
  // before those already handed over, so the reading must start again.
  void MergeKey(const Frame& frame) {
    if (frame.streamed) restart_ = true;
  }

  // The last child of `parent` is complete: when `parent` streams, the
  // child (an item) or the entry it completes goes to the sink and leaves
  // the tree. `streamed`: the child's own parts went to the sink already.
  void Completed(const Frame& parent, bool streamed) {
    if (restart_ || !parent.streamed) return;
    std::vector<Node>& children = parent.node->children;
    if (parent.node->kind == Kind::kSequence) {
      Node& item = children.back();
      sink_.Item(item);
      if (item.children.capacity() > spare_.capacity()) {
        spare_ = std::move(item.children);
        spare_.clear();
      }
      children.pop_back();
    } else if (children.size() % 2 == 0) {
      sink_.Entry(children[children.size() - 2], children.back(), streamed);
      children.pop_back();
      children.pop_back();
    }
  }

  // True once a merge key of the document's streamed mapping was found: its
  // entries must be read whole and handed over folded.
  bool restart() const { return restart_; }

 private:
  Stream shape_;
  StreamSink& sink_;
  bool restart_ = false;
  std::vector<Node> spare_;  // empty, with the capacity of a streamed item's entries
};

// Builds the node tree from libyaml's events: anchors and aliases, merge
// keys, and the bounds on depth and on what aliases cost. With a streamer,
// the parts it streams leave the tree as they complete.
class TreeBuilder {
 public:
  // `outer_depth`: the levels of nesting the document counts as standing
  // below.
  TreeBuilder(std::string_view input, int outer_depth, Streamer* streamer, Node* root)
      : input_(input),
        outer_depth_(outer_depth),
        streamer_(streamer),
        root_(root),
        budget_(input.size()),
        tag_budget_(input.size()) {}

  Error Build(bool* empty);

 private:
  Error OnScalar(const yaml_event_t& e);
  Error OnCollectionStart(const yaml_event_t& e);
  Error OnCollectionEnd();
  Error OnAlias(const yaml_event_t& e);
  // Reads the event after an implicit document end, which fails when the
  // text there begins no document.
  Error CheckNextDocumentStart(yaml_parser_t* parser);

  Node* NewNode(const yaml_mark_t& start);
  void NoteKey(const Node& node);
  void Completed(bool streamed);
  Anchor* Define(std::string_view name);
  Error Snapshot(Anchor* anchor, const Node& node, const Cost& bound, int height);
  Error FoldMerges(Node* mapping) const;
  Error SyntaxError(const yaml_parser_t& parser) const;
  int LastLine() const;

  // The level of nesting a collection beginning now has.
  int NextLevel() const { return outer_depth_ + static_cast<int>(frames_.size()) + 1; }

  std::string_view input_;
  int outer_depth_;
  Streamer* streamer_;  // null: build the whole tree
  Node* root_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, Anchor> anchors_;
  uint64_t definitions_ = 0;
  AliasBudget budget_;
  TagBudget tag_budget_;
  Cost tree_;  // added to the tree so far, alias copies included
};

Error TreeBuilder::Build(bool* empty) {
  ParserHandle parser;
  if (!parser.ok()) return Error::New("yaml: out of memory");
  // libyaml insists on a non-null input even when it is empty.
  const char* data = input_.data() != nullptr ? input_.data() : "";
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(data),
                               input_.size());
  frames_.reserve(16);
  bool seen_document = false;
  for (;;) {
    EventHandle event;
    if (!event.Next(parser.get())) return SyntaxError(*parser.get());
    const yaml_event_t& e = event.get();
    Error err;
    switch (e.type) {
      case YAML_STREAM_END_EVENT:
        *empty = !seen_document;
        return Error();
      case YAML_DOCUMENT_START_EVENT:
        seen_document = true;
        break;
      case YAML_DOCUMENT_END_EVENT:
        // Whatever follows the first document is not read. But text after an
        // implicit end must begin a new document: "[]\n- item" is no second
        // document but a mistake, and taking it for one would drop the item
        // without a word.
        if (e.data.document_end.implicit) return CheckNextDocumentStart(parser.get());
        return Error();
      case YAML_SCALAR_EVENT:
        err = OnScalar(e);
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        err = OnCollectionStart(e);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        err = OnCollectionEnd();
        break;
      case YAML_ALIAS_EVENT:
        err = OnAlias(e);
        break;
      case YAML_NO_EVENT:
      case YAML_STREAM_START_EVENT:
        break;
    }
    if (!err.ok()) return err;
    if (streamer_ != nullptr && streamer_->restart()) return Error();
  }
}

Error TreeBuilder::CheckNextDocumentStart(yaml_parser_t* parser) {
  EventHandle event;
  if (!event.Next(parser)) return SyntaxError(*parser);
  return Error();
}

// The first node of the document is the root; every later one is appended to
// the collection being read. A collection only grows while it is the
// innermost one, so the pointers kept in frames_ stay valid.
Node* TreeBuilder::NewNode(const yaml_mark_t& start) {
  Node* node = root_;
  if (!frames_.empty()) {
    std::vector<Node>& children = frames_.back().node->children;
    // Most collections of a list file hold a few entries; skip the smallest
    // steps of the vector's growth.
    if (children.empty()) children.reserve(4);
    children.emplace_back();
    node = &children.back();
  }
  node->line = LineOf(start);
  return node;
}

// Marks the innermost mapping for merging when `node` is one of its keys
// and a merge key.
void TreeBuilder::NoteKey(const Node& node) {
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (f.node->kind == Kind::kMapping && f.node->children.size() % 2 == 1 && IsMergeKey(node)) {
    f.has_merge_key = true;
    if (streamer_ != nullptr) streamer_->MergeKey(f);
  }
}

// Tells the streamer that the node just appended to the innermost collection
// is complete.
void TreeBuilder::Completed(bool streamed) {
  if (streamer_ != nullptr && !frames_.empty()) streamer_->Completed(frames_.back(), streamed);
}

// Starts a new definition of `name`, replacing any earlier one from now on.
Anchor* TreeBuilder::Define(std::string_view name) {
  Anchor* anchor = &anchors_[std::string(name)];
  anchor->node = Node();
  anchor->cost = Cost();
  anchor->height = 0;
  anchor->complete = false;
  anchor->definition = ++definitions_;
  return anchor;
}

// Keeps a copy of `node` for the aliases to come. `bound` is at least what
// the copy costs, known without walking the node, so that a copy the budget
// cannot take is never made.
Error TreeBuilder::Snapshot(Anchor* anchor, const Node& node, const Cost& bound, int height) {
  if (!budget_.Allows(bound)) return ExcessiveAliasing();
  anchor->node = node;
  anchor->cost = CostOf(anchor->node);
  budget_.Spend(anchor->cost);
  anchor->height = height;
  anchor->complete = true;
  return Error();
}

Error TreeBuilder::OnScalar(const yaml_event_t& e) {
  if (e.data.scalar.tag != nullptr && !tag_budget_.Spend(Text(e.data.scalar.tag))) {
    return ExcessiveTags();
  }
  budget_.AddOwnNode();
  Node* node = NewNode(e.start_mark);
  node->kind = Kind::kScalar;
  node->value.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
  if (e.data.scalar.tag != nullptr) {
    node->tag = ExplicitTag(Text(e.data.scalar.tag), &node->tag_text);
  } else if (e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE) {
    node->plain = true;
    node->tag = ResolvePlain(node->value);
  } else {
    node->tag = Tag::kStr;
  }
  tree_ += CostOfNode(*node);
  NoteKey(*node);
  if (e.data.scalar.anchor != nullptr) {
    Error err = Snapshot(Define(Text(e.data.scalar.anchor)), *node, CostOfNode(*node), 0);
    if (!err.ok()) return err;
  }
  Completed(false);
  return Error();
}

Error TreeBuilder::OnCollectionStart(const yaml_event_t& e) {
  // Checked event by event: libyaml's scanner slows down quadratically with
  // the depth of flow collections, so the parse must stop right here.
  const int level = NextLevel();
  if (level > kMaxDepth) return TooDeep();
  const bool is_mapping = e.type == YAML_MAPPING_START_EVENT;
  const yaml_char_t* tag = is_mapping ? e.data.mapping_start.tag : e.data.sequence_start.tag;
  const yaml_char_t* anchor =
      is_mapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor;
  if (tag != nullptr && !tag_budget_.Spend(Text(tag))) return ExcessiveTags();
  const Cost tree_at_start = tree_;
  budget_.AddOwnNode();
  Node* node = NewNode(e.start_mark);
  if (streamer_ != nullptr && !frames_.empty()) streamer_->Begin(frames_.back(), node);
  node->kind = is_mapping ? Kind::kMapping : Kind::kSequence;
  node->tag = is_mapping ? Tag::kMap : Tag::kSeq;
  if (tag != nullptr && Text(tag) != "!") node->tag = ExplicitTag(Text(tag), &node->tag_text);
  tree_ += CostOfNode(*node);
  Frame frame{node, level, level, nullptr, 0, tree_at_start};
  if (anchor != nullptr) {
    frame.anchor = Define(Text(anchor));
    frame.definition = frame.anchor->definition;
  }
  if (streamer_ != nullptr)
    frame.streamed = streamer_->Streams(*node, frames_, frame.anchor != nullptr);
  frames_.push_back(frame);
  return Error();
}

Error TreeBuilder::OnCollectionEnd() {
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (!frames_.empty()) {
    frames_.back().deepest = std::max(frames_.back().deepest, frame.deepest);
  }
  if (frame.has_merge_key) {
    if (Error err = FoldMerges(frame.node); !err.ok()) return err;
  }
  NoteKey(*frame.node);
  // A redefinition of the same name inside the collection stays in force.
  // The document's own collection may have been streamed: an alias to it
  // can only stand inside it, which is an error anyway.
  if (frame.anchor != nullptr && frame.anchor->definition == frame.definition) {
    const int height = frame.deepest - frame.level + 1;
    Error err = Snapshot(frame.anchor, *frame.node, tree_ - frame.tree_at_start, height);
    if (!err.ok()) return err;
  }
  Completed(frame.streamed);
  return Error();
}

Error TreeBuilder::OnAlias(const yaml_event_t& e) {
  const std::string_view name = Text(e.data.alias.anchor);
  const auto it = anchors_.find(std::string(name));
  if (it == anchors_.end()) {
    return Error::New("yaml: unknown anchor '" + std::string(name) + "' referenced");
  }
  const Anchor& anchor = it->second;
  if (!anchor.complete) {
    return Error::New("yaml: anchor '" + std::string(name) + "' value contains itself");
  }
  // The copy's collections nest below the place the alias stands at, and
  // count toward the depth as if the document spelled them out.
  const int deepest = NextLevel() - 1 + anchor.height;
  if (deepest > kMaxDepth) return TooDeep();
  if (!budget_.Allows(anchor.cost)) return ExcessiveAliasing();
  budget_.Spend(anchor.cost);
  Node* node = NewNode(e.start_mark);
  // The copy keeps the lines of the anchored node, where its content is written.
  *node = anchor.node;
  tree_ += anchor.cost;
  if (!frames_.empty()) frames_.back().deepest = std::max(frames_.back().deepest, deepest);
  NoteKey(*node);
  Completed(false);
  return Error();
}

// Replaces the merge keys of `mapping` by the entries of the mappings they
// name. Readers of a mapping take the last of repeated keys, so precedence
// is a matter of order: merged entries first, the last source first, then
// the mapping's own entries.
Error TreeBuilder::FoldMerges(Node* mapping) const {
  std::vector<Node>& entries = mapping->children;
  std::vector<Node*> sources;  // earlier ones take precedence
  size_t size = 0;
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    if (!IsMergeKey(entries[i])) {
      size += 2;
      continue;
    }
    Node& value = entries[i + 1];
    const Node* bad = nullptr;
    if (value.kind == Kind::kMapping) {
      sources.push_back(&value);
    } else if (value.kind == Kind::kSequence) {
      for (Node& item : value.children) {
        if (item.kind != Kind::kMapping) {
          bad = &item;
          break;
        }
        sources.push_back(&item);
      }
    } else {
      bad = &value;
    }
    if (bad != nullptr) {
      return Error::Syntax("yaml: line " + std::to_string(bad->line) +
                               ": map merge requires map or sequence of maps as the value",
                           static_cast<size_t>(bad->line));
    }
  }
  for (const Node* source : sources) size += source->children.size();
  std::vector<Node> folded;
  folded.reserve(size);
  for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
    for (Node& n : (*it)->children) folded.push_back(std::move(n));
  }
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    if (IsMergeKey(entries[i])) continue;
    folded.push_back(std::move(entries[i]));
    folded.push_back(std::move(entries[i + 1]));
  }
  entries = std::move(folded);
  return Error();
}

// The line of a syntax error is where libyaml noticed the problem, except
// when that is the end of the input: then the problem is an unfinished
// construct (a quote or bracket left open) and the context mark, where that
// construct begins, says more. libyaml places the end of the input on a line
// of its own when the last line lacks its line break; the line is kept
// within the input.
Error TreeBuilder::SyntaxError(const yaml_parser_t& parser) const {
  const std::string problem =
      parser.problem != nullptr ? parser.problem : "unknown problem parsing YAML content";
  int line = 0;
  switch (parser.error) {
    case YAML_READER_ERROR: {
      const size_t end = std::min(parser.problem_offset, input_.size());
      line = 1 + static_cast<int>(std::count(input_.begin(), input_.begin() + end, '\n'));
      break;
    }
    case YAML_SCANNER_ERROR:
    case YAML_PARSER_ERROR: {
      yaml_mark_t mark = parser.problem_mark;
      if (parser.context != nullptr && mark.index >= input_.size()) mark = parser.context_mark;
      line = std::min(LineOf(mark), LastLine());
      break;
    }
    default:
      break;
  }
  if (line == 0) return Error::New("yaml: " + problem);
  return Error::Syntax("yaml: line " + std::to_string(line) + ": " + problem,
                       static_cast<size_t>(line));
}

// The number of the input's last line, counting "\n", "\r\n" and a lone "\r"
// as line breaks.
int TreeBuilder::LastLine() const {
  int lines = 1;
  for (size_t i = 0; i < input_.size(); ++i) {
    const char c = input_[i];
    if (c == '\n' || (c == '\r' && (i + 1 == input_.size() || input_[i + 1] != '\n'))) {
      if (i + 1 < input_.size()) ++lines;
    }
  }
  return lines;
}

}  // namespace

namespace {

Error BuildTree(std::string_view input, int outer_depth, Streamer* streamer, Node* root,
                bool* empty) {
  *root = Node();
  *empty = false;
  TreeBuilder builder(input, outer_depth, streamer, root);
  Error err = builder.Build(empty);
  if (!err.ok()) *root = Node();
  return err;
}

}  // namespace

Error Parse(std::string_view input, Node* root, bool* empty) {
  return BuildTree(input, 0, nullptr, root, empty);
}

Error ParseStreaming(std::string_view input, Stream shape, StreamSink& sink, Node* root,
                     bool* empty, int outer_depth) {
  bool restart = false;
  {
    Streamer streamer(shape, sink);
    Error err = BuildTree(input, outer_depth, &streamer, root, empty);
    restart = streamer.restart();
    if (!restart) return err;
  }
  // The document's mapping has a merge key: read it whole, and hand its
  // entries over as they stand after folding.
  sink.Restart();
  Error err = BuildTree(input, outer_depth, nullptr, root, empty);
  if (err.ok() && root->kind == Kind::kMapping) {
    std::vector<Node>& entries = root->children;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
      sink.Entry(entries[i], entries[i + 1], false);
    }
    entries.clear();
  }
  return err;
}

}  // namespace lorvex::yaml
