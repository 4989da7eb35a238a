#include "pixel_fill.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

#include "error.h"
#include "resample.h"

namespace pictavo::imaging {
namespace {

// Rows a reader that has caught up lets the drawing get ahead before it is woken.
constexpr int kWakeBand = 64;

}  // namespace

bool ProcessorToSpare(std::string_view loadavg, int processors) {
    // "0.52 0.58 0.59 2/467 12345": the fourth field is runnable tasks / all tasks.
    std::size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        at = loadavg.find(' ', at);
        if (at == std::string_view::npos) return false;
        ++at;
    }
    int runnable = 0;
    const char* end = loadavg.data() + loadavg.size();
    const auto [next, error] = std::from_chars(loadavg.data() + at, end, runnable);
    if (error != std::errc() || next == end || *next != '/') return false;
    return runnable < processors;
}

bool ProcessorToSpare() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    const int processors = CPU_COUNT(&allowed);
    const UniqueFile file(std::fopen("/proc/loadavg", "re"));
    if (!file) return false;
    char text[128];
    const std::size_t got = std::fread(text, 1, sizeof text, file.get());
    return ProcessorToSpare(std::string_view(text, got), processors);
}

// Draws the rows into the target and tells the waiting readers after each one.
class PixelFill::Sink final : public RowSink {
public:
    explicit Sink(PixelFill& fill)
        : fill_(fill),
          draw_(fill.target_, DestRect{0, 0, static_cast<double>(fill.target_.width),
                                       static_cast<double>(fill.target_.height)}) {}

    Status Begin(int width, int height, bool hasAlpha) override {
        if (width != fill_.target_.width || height != fill_.target_.height)
            return Fail(GenericError, "the decoded picture is not the size of the bitmap");
        if (hasAlpha && fill_.opaque_)
            return Fail(GenericError, "the decoded picture is not opaque as promised");
        return draw_.Begin(width, height, hasAlpha);
    }

    Status Row(const std::uint8_t* bgra) override {
        if (fill_.stop_.load(std::memory_order_relaxed))
            return Fail(Aborted, "the drawing is no longer wanted");
        if (Status s = draw_.Row(bgra); s != Ok) return s;
        fill_.Publish(++rows_);
        return Ok;
    }

    Status Finish() override { return draw_.Finish(); }

private:
    PixelFill& fill_;
    ScaleSink draw_;
    int rows_ = 0;
};

PixelFill::PixelFill(std::unique_ptr<PendingRows> rows, Pixels& target, bool opaque)
    : rows_(std::move(rows)), target_(target), opaque_(opaque) {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Run();  // no thread to spare: the rows are made here and now
    }
}

PixelFill::~PixelFill() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

void PixelFill::Publish(int rows) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        ready_ = rows;
        wake = wanted_ > 0 && rows >= wanted_;
        if (wake) wanted_ = 0;
    }
    // A reader woken for every row would cost two thread switches a row.
    if (wake) changed_.notify_all();
}

void PixelFill::Run() {
    Status status = Ok;
    std::string detail;
    try {
        ClearError();
        {
            Sink sink(*this);  // ends (writing what a stopped drawing left blank) before the end
            status = rows_->Deliver(sink);
        }
        if (status != Ok) detail = LastError();
    } catch (const std::bad_alloc&) {
        status = OutOfMemory;
        detail = "out of memory";
    } catch (...) {
        status = GenericError;
        detail = "unexpected internal failure";
    }
    rows_.reset();  // the decoder's memory goes now, not with the bitmap
    {
        const std::lock_guard lock(mutex_);
        status_ = status;
        detail_ = "the picture could not be drawn: " + detail;
        ended_ = true;
    }
    changed_.notify_all();
}

bool PixelFill::WaitRows(int count) const {
    std::unique_lock lock(mutex_);
    if (ready_ >= count) return true;
    // A reader that has caught up sleeps until a band of rows is there, not the next row: one
    // wake-up per band instead of one per few rows, each of which can cost it its processor.
    const int band = std::min(target_.height, count + kWakeBand);
    while (ready_ < count && !ended_) {
        wanted_ = wanted_ > 0 ? std::min(wanted_, band) : band;
        changed_.wait(lock);
    }
    return ready_ >= count;
}

Status PixelFill::Join() {
    if (thread_.joinable()) thread_.join();
    const std::lock_guard lock(mutex_);
    return status_ == Ok ? Ok : Fail(status_, detail_);
}

}  // namespace pictavo::imaging
