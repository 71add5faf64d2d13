#pragma once

#include "platform/screen_stream.h"
#include "platform/serial_queue.h"

#include <memory>
#include <vector>

namespace deskling::platform::frames {

// An output registered with a stream, with the queue its samples are handed to.
struct RegisteredOutput {
    std::weak_ptr<StreamOutput> output;
    StreamOutputType type;
    std::shared_ptr<SerialQueue> queue;
};

// Hands a screen sample to every screen output on its own queue; an output
// whose owner is gone by then receives nothing.
inline void deliverScreenSample(const std::vector<RegisteredOutput>& outputs,
                                const SampleBuffer& sample) {
    for (const RegisteredOutput& registered : outputs) {
        if (registered.type != StreamOutputType::screen) {
            continue;
        }
        registered.queue->async([output = registered.output, sample] {
            if (auto receiver = output.lock()) {
                receiver->didOutputSampleBuffer(sample, StreamOutputType::screen);
            }
        });
    }
}

}  // namespace deskling::platform::frames
