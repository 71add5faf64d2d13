#include "platform/frames/frame_composer.h"

#include "platform/frames/picture_fit.h"

#include <algorithm>

#include "platform/translatable.h"

namespace deskling::platform::frames {

std::string configurationProblem(const StreamConfiguration& configuration) {
    if (configuration.width < 1 || configuration.height < 1 || configuration.width > 16384 ||
        configuration.height > 16384) {
        return QT_TRANSLATE_NOOP("Deskling", "The stream's frame size is not valid.");
    }
    if (configuration.pixelFormat != PixelFormat::bgra &&
        configuration.pixelFormat != PixelFormat::ycbcr420) {
        return QT_TRANSLATE_NOOP("Deskling", "The stream's pixel format is not supported.");
    }
    return {};
}

FrameComposer::FrameComposer(const StreamConfiguration& configuration, int displayWidth,
                             int displayHeight)
    : configuration_(configuration),
      pool_(PixelBufferPool::create(configuration.width, configuration.height,
                                    configuration.queueDepth, configuration.pixelFormat)),
      startWidth_(displayWidth),
      startHeight_(displayHeight),
      displayWidth_(displayWidth),
      displayHeight_(displayHeight),
      picture_{0, 0, configuration.width, configuration.height} {}

void FrameComposer::resize(int displayWidth, int displayHeight) {
    displayWidth_ = displayWidth;
    displayHeight_ = displayHeight;
    // The device was told the frame size at start, so frames keep it. At the
    // start size the display fills them, as it did then; any other size is
    // fitted in with its proportions kept.
    const PixelRect whole{0, 0, configuration_.width, configuration_.height};
    picture_ = displayWidth == startWidth_ && displayHeight == startHeight_
                   ? whole
                   : fitPicture(displayWidth, displayHeight, whole.width, whole.height);
    changes_.clear();
    layoutFrame_ = frameNumber_ + 1;  // every pooled buffer is repainted, bars and all
}

bool FrameComposer::acquire() {
    if (!buffer_) {
        buffer_ = pool_->acquire(tag_);
    }
    return buffer_ != nullptr;
}

SampleBuffer FrameComposer::compose(const std::uint8_t* source, std::size_t sourceBytesPerRow,
                                    const std::vector<PixelRect>& regions,
                                    const std::optional<CursorImage>& cursor) {
    std::shared_ptr<PixelBuffer> buffer = std::move(buffer_);
    FrameTag* tag = tag_;
    const int width = displayWidth_;
    const int height = displayHeight_;
    const PixelRect whole{0, 0, width, height};

    // The buffer still shows frame tag->frame: redo what changed since, and
    // where the cursor was drawn into it. The areas stay apart, so that a
    // band of rows and a change far from it do not make one tall area.
    ++frameNumber_;
    const std::size_t kept = std::size_t(std::max(1, configuration_.queueDepth)) + 1;
    std::vector<PixelRect> redo = regions;
    const bool planar = buffer->format == PixelFormat::ycbcr420;
    const bool repaint =
        tag->frame < layoutFrame_ || frameNumber_ - tag->frame > changes_.size() + 1;
    // Holding the frame just before, the buffer tells what really changed.
    const bool heldPrevious = !repaint && tag->frame + 1 == frameNumber_;
    if (repaint) {
        if (!planar) {
            fillAround(buffer->data, buffer->bytesPerRow, buffer->width, buffer->height, picture_);
        }
        redo = {whole};
    } else {
        for (std::size_t i = changes_.size() - (frameNumber_ - tag->frame - 1); i < changes_.size();
             ++i) {
            redo.insert(redo.end(), changes_[i].begin(), changes_[i].end());
        }
        if (!tag->cursor.empty()) {
            redo.push_back(tag->cursor);
        }
    }
    changes_.push_back(regions);
    if (changes_.size() > kept) {
        changes_.erase(changes_.begin());
    }
    if (!helper_) {
        helper_ = std::make_unique<HelperThread>();
    }
    std::optional<CursorImage> shown;
    if (configuration_.showsCursor && cursor && cursor->width > 0) {
        shown = cursorInFrame(*cursor, 0, 0, width, height, picture_.width, picture_.height);
    }
    std::vector<DirtyRect> changed;
    const FrameScene scene{source,
                           sourceBytesPerRow,
                           width,
                           height,
                           picture_,
                           shown ? &*shown : nullptr,
                           shown ? &*cursor : nullptr};
    // Planes reduced from the display's are redrawn in groups of pixels.
    const int group =
        planar ? PlanarFrameWriter::redrawGroup(scene, buffer->width, buffer->height) : 1;
    if (planar) {
        const auto inFrame = [this](PixelRect area) {
            area.x += picture_.x;
            area.y += picture_.y;
            return area;
        };
        if (repaint) {
            writer_.write(scene, *buffer, {0, 0, buffer->width, buffer->height}, nullptr,
                          helper_.get());
        } else {
            if (shown) {  // drawn wherever an area meets it; here it may not have moved
                redo.push_back({cursor->x, cursor->y, cursor->width, cursor->height});
            }
            for (const PixelRect& area : redo) {
                writer_.write(
                    scene, *buffer,
                    inFrame(scaledArea(area, width, height, picture_.width, picture_.height)),
                    heldPrevious ? &changed : nullptr, helper_.get());
            }
        }
    } else {
        std::uint8_t* picture = buffer->data + std::size_t(picture_.y) * buffer->bytesPerRow +
                                std::size_t(picture_.x) * 4;
        for (const PixelRect& area : redo) {
            scaleArea(source, sourceBytesPerRow, width, height, picture, buffer->bytesPerRow,
                      picture_.width, picture_.height,
                      scaledArea(area, width, height, picture_.width, picture_.height),
                      helper_.get());
        }
        if (shown) {
            drawCursor(picture, buffer->bytesPerRow, picture_.width, picture_.height, 0, 0, *shown);
        }
    }
    tag->frame = frameNumber_;
    tag->cursor = {};
    PixelRect cursorShown;
    if (shown) {
        tag->cursor = {cursor->x, cursor->y, cursor->width, cursor->height};
        cursorShown = group > 1 ? scaledArea({cursor->x, cursor->y, cursor->width, cursor->height},
                                             width, height, picture_.width, picture_.height)
                                : PixelRect{shown->x, shown->y, shown->width, shown->height};
    }
    auto damage = frameDamage(regions, cursorShown, group);
    if (damage && planar && heldPrevious) {
        damage = std::move(changed);  // compared: exactly what differs
    }
    return SampleBuffer{true, FrameStatus::complete, std::move(buffer), std::move(damage)};
}

std::optional<std::vector<DirtyRect>> FrameComposer::frameDamage(
    const std::vector<PixelRect>& regions, const PixelRect& cursorShown, int group) {
    const PixelRect previousCursor = cursorShown_;
    cursorShown_ = cursorShown;
    if (frameNumber_ <= layoutFrame_) {
        return std::nullopt;  // the first frame, or the picture moved within the frame
    }
    // What was scaled again from the changed display pixels, and where the
    // cursor was drawn then and now, in frame pixels.
    std::vector<DirtyRect> damage;
    const auto add = [&](const PixelRect& area) {
        const int x0 = std::max(area.x, 0) / group * group;
        const int y0 = std::max(area.y, 0) / group * group;
        const int x1 = std::min((area.x + area.width + group - 1) / group * group, picture_.width);
        const int y1 =
            std::min((area.y + area.height + group - 1) / group * group, picture_.height);
        if (x0 < x1 && y0 < y1) {
            damage.push_back({picture_.x + x0, picture_.y + y0, x1 - x0, y1 - y0});
        }
    };
    for (const PixelRect& region : regions) {
        add(scaledArea(region, displayWidth_, displayHeight_, picture_.width, picture_.height));
    }
    add(previousCursor);
    add(cursorShown);
    return damage;
}

}  // namespace deskling::platform::frames
