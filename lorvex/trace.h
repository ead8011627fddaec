// The trace of the tool's own steps: what it was doing, with which argument,
// when something failed.
//
// A Step names one step of the work ("reading lists/home.yaml", "display of
// lists") for as long as it lives. Steps nest by scope on a stack of the
// calling thread; an Error takes a copy of that stack when it is made, so the
// failure report can say which file was being read, parsed or written when
// the error arose, long after the steps themselves have ended.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

class Step {
 public:
  // Pushes `what` and `arg` joined by a space ("reading" and "x.yaml" give
  // "reading x.yaml"); `what` alone when `arg` is empty.
  Step(std::string_view what, std::string_view arg);
  // Pops the step again.
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
};

// The steps in progress on the calling thread, innermost first.
std::vector<std::string> CurrentSteps();

// The same, shared: the errors made within one step share one copy, so
// making an error costs no copy of the texts.
std::shared_ptr<const std::vector<std::string>> SharedSteps();

// The same steps outermost first, without a copy, for a report that must not
// allocate (a crash's).
const std::vector<std::string>& StepsInProgress();

}  // namespace lorvex
