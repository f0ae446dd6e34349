#pragma once

// An application whose frame is a function the test gives: the widgets under test drawn in a
// plain window of the fake frame driver's GUI, frame after frame.

#include <functional>
#include <utility>

#include "kovra-app/src/platform/application.hpp"

namespace kovra::app::test {

class LambdaApplication final : public platform::Application {
public:
  using Update = std::function<void(platform::FrameContext&)>;
  explicit LambdaApplication(Update update) : update_(std::move(update)) {}
  void update(platform::FrameContext& frame) override { update_(frame); }

private:
  Update update_;
};

} // namespace kovra::app::test
