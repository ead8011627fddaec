#include "lorvex/root.h"

#include <functional>
#include <string_view>
#include <type_traits>

#include "lorvex/yaml_read.h"

namespace lorvex {
namespace {

constexpr std::string_view kRootType = "lorvex.Root";

void SetFlags(std::vector<Todo>& list, bool on) {
  for (Todo& t : list) t.writeTS = on;
}

}  // namespace

bool Root::Equals(const Root& other) const {
  return equalTodoSlices(todo, other.todo) && equalTodoSlices(scheduled, other.scheduled) &&
         equalTodoSlices(done, other.done);
}

void Root::MergeIn(const Root& root2) {
  // A document merged into itself sees each list as it was when its pair's
  // turn began: every candidate is found, nothing is added.
  if (&root2 == this) return;
  Merger(this).MergeIn(root2);
}

size_t Merger::TextHash::operator()(size_t i) const {
  return std::hash<std::string_view>()((*list)[i].todo);
}
size_t Merger::TextHash::operator()(std::string_view text) const {
  return std::hash<std::string_view>()(text);
}
bool Merger::TextEq::operator()(size_t a, size_t b) const {
  return (*list)[a].todo == (*list)[b].todo;
}
bool Merger::TextEq::operator()(size_t a, std::string_view b) const {
  return (*list)[a].todo == b;
}
bool Merger::TextEq::operator()(std::string_view a, size_t b) const {
  return a == (*list)[b].todo;
}

Merger::ListIndex::ListIndex(std::vector<Todo>* l)
    : list(l), texts(l->size(), TextHash{l}, TextEq{l}) {
  for (size_t i = 0; i < l->size(); ++i) texts.insert(i);
}

Merger::Merger(Root* into) : todo_(&into->todo), scheduled_(&into->scheduled), done_(&into->done) {}

template <typename List>
void Merger::MergeList(ListIndex& index, List&& incoming) {
  for (auto& candidate : incoming) {
    if (index.texts.find(std::string_view(candidate.todo)) != index.texts.end()) continue;
    if constexpr (std::is_rvalue_reference_v<List&&>) {
      index.list->push_back(std::move(candidate));
    } else {
      index.list->push_back(candidate);
    }
    index.texts.insert(index.list->size() - 1);
  }
}

void Merger::MergeIn(const Root& root2) {
  MergeList(todo_, root2.todo);
  MergeList(scheduled_, root2.scheduled);
  MergeList(done_, root2.done);
}

void Merger::MergeIn(Root&& root2) {
  MergeList(todo_, std::move(root2.todo));
  MergeList(scheduled_, std::move(root2.scheduled));
  MergeList(done_, std::move(root2.done));
}

void Root::MoveScheduledToTodo() {
  for (size_t i = scheduled.size(); i-- > 0;) {
    if (!scheduled[i].Triggered()) continue;
    todo.push_back(scheduled[i]);
    if (i + 1 != scheduled.size()) scheduled[i] = std::move(scheduled.back());
    scheduled.pop_back();
  }
}

void Root::MoveTodoToScheduled() {
  // Walk from the last position as the order requires, then close the holes
  // in one pass so that the walk stays linear.
  std::vector<bool> moved(todo.size(), false);
  bool any = false;
  for (size_t i = todo.size(); i-- > 0;) {
    if (todo[i].schedule.empty() || todo[i].Triggered()) continue;
    scheduled.push_back(todo[i]);
    moved[i] = true;
    any = true;
  }
  if (!any) return;
  size_t out = 0;
  for (size_t i = 0; i < todo.size(); ++i) {
    if (moved[i]) continue;
    if (out != i) todo[out] = std::move(todo[i]);
    ++out;
  }
  todo.resize(out);
}

void Root::AutoMove() {
  MoveScheduledToTodo();
  MoveTodoToScheduled();
}

std::string Root::MarshalYAML() {
  SetFlags(todo, false);
  SetFlags(scheduled, true);
  SetFlags(done, true);
  yaml::Writer w;
  w.BeginMapping();
  w.Key("todo");
  MarshalTodoList(todo, w);
  w.Key("scheduled");
  MarshalTodoList(scheduled, w);
  w.Key("done");
  MarshalTodoList(done, w);
  w.EndMapping();
  return w.TakeOutput();
}

Error ParseRoot(std::string_view bytes, Root* root) {
  *root = Root();
  yaml::Node node;
  bool empty = false;
  if (Error e = yaml::Parse(bytes, &node, &empty); !e.ok()) return e;
  if (empty || node.IsNull()) return Error();
  Decoder d;
  if (node.kind != yaml::Kind::kMapping) {
    d.TypeError(node, kRootType);
    return d.Finish();
  }
  auto& c = node.children;
  for (size_t i = 0; i + 1 < c.size(); i += 2) {
    const yaml::Node& key = c[i];
    if (key.kind != yaml::Kind::kScalar) continue;
    std::vector<Todo>* list = nullptr;
    if (key.value == "todo") {
      list = &root->todo;
    } else if (key.value == "scheduled") {
      list = &root->scheduled;
    } else if (key.value == "done") {
      list = &root->done;
    }
    if (list == nullptr) continue;
    if (Error e = UnmarshalTodoList(c[i + 1], list, d); !e.ok()) return e;
  }
  return d.Finish();
}

}  // namespace lorvex
