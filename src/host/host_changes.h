#pragma once

#include <QObject>

#include <functional>

namespace deskling {

class MacHost;

// Calls `handler` after every published change of `host`, for as long as `context` lives.
void onEveryHostChange(MacHost& host, QObject* context, const std::function<void()>& handler);

}  // namespace deskling
