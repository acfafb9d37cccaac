// Counts a routine call in progress for its whole scope.
#pragma once

namespace lodrel {

class CallInProgress {
  public:
    CallInProgress();
    ~CallInProgress();
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;
};

}  // namespace lodrel
