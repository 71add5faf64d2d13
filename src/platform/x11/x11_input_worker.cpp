#include "platform/x11/x11_input_worker.h"

#include "platform/x11/x11_input_injector.h"
#include "platform/x11/xsettings.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace deskling::platform {
namespace {

// The user moving the pointer is read back at most this often.
constexpr std::chrono::milliseconds kRawMotionReadInterval{20};
// Other clients can warp the pointer, which no event tells; it is read back at least this
// often.
constexpr std::chrono::milliseconds kPointerReadInterval{250};

// The same event, `dx`, `dy` pixels further.
InputEvent shifted(const InputEvent& event, int dx, int dy) {
    InputEvent moved = InputEvent::mouse(
        event.type(), {event.location().x + dx, event.location().y + dy}, event.button());
    moved.setFlags(event.flags());
    moved.setClickState(event.clickState());
    return moved;
}

bool isRawMotion(const xcb_generic_event_t& event, std::uint8_t opcode) {
    if (opcode == 0 || (event.response_type & 0x7f) != XCB_GE_GENERIC) {
        return false;
    }
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    return generic.extension == opcode && generic.event_type == XCB_INPUT_RAW_MOTION;
}

}  // namespace

X11InputWorker::X11InputWorker(X11InputLink link, CommandKey commandKey)
    : link_(std::move(link)), hasXTest_(link_.hasXTest) {
    pointer_.pixel = link_.pointer;
    doubleClickInterval_ = link_.doubleClickInterval;
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0 || link_.connection == nullptr) {
        lost_ = true;
        finished_ = true;
        return;
    }
    try {
        thread_ = std::thread([this, commandKey] { run(commandKey); });
    } catch (const std::system_error&) {
        lost_ = true;  // the owner connects afresh later, with another thread
        finished_ = true;
    }
}

X11InputWorker::~X11InputWorker() {
    stopping_ = true;
    wake();
    if (thread_.joinable()) {
        bool finished;
        {
            std::unique_lock lock(mutex_);
            finished = finishedChanged_.wait_for(lock, kStopWait, [this] { return finished_; });
        }
        if (!finished) {
            // A server that stopped reading: every wait of the thread's ends with the socket.
            shutdown(xcb_get_file_descriptor(link_.connection), SHUT_RDWR);
        }
        thread_.join();
    }
    closeX11InputLink(link_);
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

X11InputQueue::Outcome X11InputWorker::post(const InputEvent& event, std::uint64_t moveNumber,
                                            X11Rebase rebase) {
    const auto outcome = queue_.push(event, moveNumber, rebase);
    if (outcome != X11InputQueue::Outcome::dropped) {
        wake();
    }
    return outcome;
}

X11InputWorker::PointerReport X11InputWorker::pointer() const {
    std::lock_guard lock(mutex_);
    return pointer_;
}

void X11InputWorker::askPointer() {
    // Not woken for it: the events posted next wake the thread, which reads the pointer after
    // sending them (else the periodic read comes). A read now would only compete with them.
    pointerWanted_ = true;
}

std::optional<double> X11InputWorker::doubleClickInterval() const {
    std::lock_guard lock(mutex_);
    return doubleClickInterval_;
}

void X11InputWorker::askDoubleClickInterval() {
    if (!settingsWanted_.exchange(true)) {
        wake();
    }
}

void X11InputWorker::wake() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
    }
}

void X11InputWorker::sleepUntilNeeded(Clock::time_point until) {
    pollfd fds[2] = {{xcb_get_file_descriptor(link_.connection), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (queue_.size() > 0 || pointerWanted_ || settingsWanted_ || stopping_) {
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const int timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    // The server's socket too: a server that goes away while nothing is sent is noticed.
    poll(fds, 2, timeout);
}

void X11InputWorker::run(CommandKey commandKey) {
    // A write to a server that is gone, or to the socket cut off at stop, must not end the
    // process; xcb sees the error instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    xcb_connection_t* c = link_.connection;
    X11InputInjector injector(c, link_.root, link_.hasXTest, link_.keyCodes, commandKey);
    std::uint64_t sentMoves = pointer_.moveNumber;
    // Raw motion (the user's mouse, or anyone's) makes the pointer be read back soon, so a
    // device's next move starts from where the user left it.
    std::optional<Clock::time_point> readDue;
    Clock::time_point lastRead = Clock::now();
    std::uint64_t rebasedToken = 0;  // the last X11Rebase read for, and how far off it was
    int offsetX = 0;
    int offsetY = 0;
    for (;;) {
        std::uint64_t drained;
        [[maybe_unused]] const auto read = ::read(wakeFd_, &drained, sizeof drained);
        const bool stopping = stopping_;
        for (const X11InputRequest& request : queue_.takeAll()) {
            const bool moves = movesPointer(request.event.type());
            if (moves && request.rebase.token != 0 && request.rebase.token != rebasedToken) {
                rebasedToken = request.rebase.token;
                offsetX = offsetY = 0;
                if (const auto state = injector.queryPointer()) {
                    offsetX = state->x - request.rebase.x;
                    offsetY = state->y - request.rebase.y;
                }
            }
            if (moves && request.rebase.token != 0 && request.rebase.token == rebasedToken &&
                (offsetX != 0 || offsetY != 0)) {
                injector.post(shifted(request.event, offsetX, offsetY));
            } else {
                injector.post(request.event);
            }
            if (movesPointer(request.event.type())) {
                sentMoves = request.moveNumber;
            }
            if (request.releaseAfter) {
                injector.releaseEverything();
            }
        }
        if (settingsWanted_.exchange(false)) {
            const auto interval = readDoubleClickInterval(c, link_.screenNumber);
            std::lock_guard lock(mutex_);
            doubleClickInterval_ = interval;
        }
        const auto now = Clock::now();
        const bool readDueNow =
            (readDue && now >= *readDue) || now >= lastRead + kPointerReadInterval;
        if (pointerWanted_.exchange(false) || readDueNow) {
            lastRead = Clock::now();
            readDue.reset();
            // The server answers after the moves sent before, so the read shows where they went.
            if (const auto state = injector.queryPointer()) {
                std::lock_guard lock(mutex_);
                pointer_ = {EventPoint{double(state->x), double(state->y)}, sentMoves,
                            pointer_.readNumber + 1, Clock::now()};
            }
        }
        xcb_flush(c);
        // Raw motion is the only event selected; anything else is a request's error report
        // or a notice every client gets.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if (!readDue && isRawMotion(*event, link_.rawMotionOpcode)) {
                readDue = std::max(Clock::now(), lastRead + kRawMotionReadInterval);
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            lost_ = true;
            break;
        }
        if (stopping) {
            injector.releaseEverything();
            xcb_flush(c);
            // A connection closed right after the releases can lose them, leaving a key stuck.
            injector.sync();
            break;
        }
        const auto nextRead = lastRead + kPointerReadInterval;
        sleepUntilNeeded(readDue ? std::min(*readDue, nextRead) : nextRead);
    }
    finish();
}

void X11InputWorker::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    finishedChanged_.notify_all();
}

}  // namespace deskling::platform
