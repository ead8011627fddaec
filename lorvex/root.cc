#include "lorvex/root.h"

#include <string_view>
#include <unordered_set>

#include "lorvex/yaml_read.h"

namespace lorvex {
namespace {

constexpr std::string_view kRootType = "lorvex.Root";

// Appends the candidates whose text `into` lacks. The receiving texts are
// indexed once, so the merge is linear; `into` is reserved first so that
// the indexed texts do not move while items are appended.
void MergeList(std::vector<Todo>& into, const std::vector<Todo>& incoming) {
  if (incoming.empty()) return;
  into.reserve(into.size() + incoming.size());
  std::unordered_set<std::string_view> texts;
  texts.reserve(into.size() + incoming.size());
  for (const Todo& t : into) texts.insert(t.todo);
  for (const Todo& candidate : incoming) {
    if (texts.contains(candidate.todo)) continue;
    into.push_back(candidate);
    texts.insert(into.back().todo);
  }
}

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
  // turn began.
  if (&root2 == this) return;
  MergeList(todo, root2.todo);
  MergeList(scheduled, root2.scheduled);
  MergeList(done, root2.done);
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
  const auto& c = node.children;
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
