#include "platform/x11/x11_input_events.h"

#include "platform/x11/x11_input_injector.h"
#include "platform/x11/x11_input_worker.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace deskling::platform {
namespace {

// How old a read of the pointer may be before the moves placed from it are checked against a
// new one on the injection thread.
constexpr std::chrono::milliseconds kReadStaleAfter{100};

// Reconnecting happens on another thread, which must not read the environment.
std::string displayOrEnvironment(std::string displayName) {
    if (displayName.empty()) {
        if (const char* display = std::getenv("DISPLAY")) {
            return display;
        }
    }
    return displayName;
}

bool validLocation(EventPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

X11InputEvents::X11InputEvents(std::string displayName, CommandKey commandKey,
                               std::shared_ptr<x11::PointerNews> pointerNews)
    : displayName_(displayOrEnvironment(std::move(displayName))),
      commandKey_(commandKey),
      pointerNews_(std::move(pointerNews)),
      reconnect_(displayName_) {
    // Connecting waits on the server: on the worker thread, and only briefly here, so a
    // reachable server is ready for the first question and one that does not answer holds
    // nothing up (preflight takes the connection over once it is made).
    reconnect_.start();
    if (auto link = reconnect_.take(kFirstConnectWait); link) {
        adopt(std::move(*link));
    }
}

X11InputEvents::~X11InputEvents() = default;

void X11InputEvents::adopt(X11InputLink link) {
    worker_.reset();
    postedLocation_.reset();
    postedMoves_ = 0;
    rebase_ = {};
    if (link.connection != nullptr) {
        worker_ = std::make_unique<X11InputWorker>(std::move(link), commandKey_);
    }
}

bool X11InputEvents::canPost() const { return worker_ && worker_->usable(); }

std::unique_ptr<InputEvent> X11InputEvents::createMouseEvent(InputEventType type,
                                                             EventPoint location,
                                                             MouseButton button) {
    if (!canPost() || !validLocation(location)) {
        return nullptr;
    }
    return std::make_unique<InputEvent>(InputEvent::mouse(type, location, button));
}

std::unique_ptr<InputEvent> X11InputEvents::createScrollWheelEvent(ScrollUnit unit,
                                                                   std::uint32_t wheelCount,
                                                                   std::int32_t wheel1,
                                                                   std::int32_t wheel2,
                                                                   std::int32_t wheel3) {
    if (!canPost() || wheelCount < 1 || wheelCount > 3) {
        return nullptr;
    }
    return std::make_unique<InputEvent>(
        InputEvent::scrollWheel(unit, wheelCount, wheel1, wheel2, wheel3));
}

std::unique_ptr<InputEvent> X11InputEvents::createKeyboardEvent(std::uint16_t virtualKey,
                                                                bool keyDown) {
    if (!canPost()) {
        return nullptr;
    }
    return std::make_unique<InputEvent>(InputEvent::keyboard(virtualKey, keyDown));
}

void X11InputEvents::post(const InputEvent& event) {
    if (!canPost()) {
        return;
    }
    const bool moves = movesPointer(event.type()) && validLocation(event.location());
    const std::uint64_t number = moves ? postedMoves_ + 1 : postedMoves_;
    const auto tell = [&] {
        if (pointerNews_) {
            pointerNews_->moved(toXCoordinate(event.location().x),
                                toXCoordinate(event.location().y));
        }
    };
    // Motion is never dropped (merged at worst), so the streams hear of it first: on a busy
    // machine the stream's thread then gets going before the injection thread competes.
    const bool toldFirst = moves && isPointerMotion(event.type());
    if (toldFirst) tell();
    if (worker_->post(event, number, moves ? rebase_ : X11Rebase{}) !=
            X11InputQueue::Outcome::dropped &&
        moves) {
        postedMoves_ = number;
        postedLocation_ = event.location();
        if (!toldFirst) tell();
    }
}

std::optional<EventPoint> X11InputEvents::pointerLocation() {
    if (!worker_ || worker_->lost()) {
        return std::nullopt;
    }
    // After a pause, what was last read may be a quarter second old and another client may
    // have warped the pointer since. No message waits for a fresh read: see the rebase below.
    const auto seen = worker_->pointer();
    const bool movesOnTheirWay = postedLocation_ && seen.moveNumber != postedMoves_;
    const bool stale =
        !movesOnTheirWay && std::chrono::steady_clock::now() - seen.readAt > kReadStaleAfter;
    worker_->askPointer();
    std::optional<EventPoint> answer = seen.pixel;
    if (postedLocation_) {
        // X keeps whole pixels. While our moves are on their way, or the pointer still sits
        // on the pixel of the last one, that move's own location is the better answer.
        if (!seen.pixel || seen.moveNumber != postedMoves_ ||
            (toXCoordinate(postedLocation_->x) == seen.pixel->x &&
             toXCoordinate(postedLocation_->y) == seen.pixel->y)) {
            answer = postedLocation_;
        } else {
            postedLocation_.reset();
        }
    }
    // Not waited for: the read may be too old to show a warp by another client, so the
    // injection thread reads the pointer before sending what is placed from this answer and
    // moves it by however far the pointer really is from here.
    rebase_ = {};
    if (stale && answer) {
        rebase_ = {++rebaseTokens_, toXCoordinate(answer->x), toXCoordinate(answer->y)};
    }
    return answer;
}

bool X11InputEvents::preflightPostEventAccess() {
    if (worker_ && worker_->lost()) {
        // The server went away (or was restarted): connect afresh.
        adopt(X11InputLink{});
    }
    if (!worker_) {
        if (auto link = reconnect_.take(); link && link->connection != nullptr) {
            adopt(std::move(*link));
        } else {
            reconnect_.start();  // again after a failed attempt; none while one runs
        }
    }
    return canPost();
}

bool X11InputEvents::requestPostEventAccess() {
    // X has no permission prompt: XTest is either there or not.
    return preflightPostEventAccess();
}

AccessProblem X11InputEvents::postEventProblem() {
    if (!worker_ || worker_->lost()) return {AccessText::xServerUnreachable, true};
    if (!worker_->usable()) return {AccessText::noXTest, false};
    return {};
}

double X11InputEvents::doubleClickInterval() {
    if (!worker_ || worker_->lost()) {
        return kDefaultDoubleClickInterval;
    }
    worker_->askDoubleClickInterval();
    return worker_->doubleClickInterval().value_or(kDefaultDoubleClickInterval);
}

std::size_t X11InputEvents::backlog() const { return worker_ ? worker_->backlog() : 0; }

}  // namespace deskling::platform
