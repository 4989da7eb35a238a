#include "pixel_fill.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <chrono>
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
// How often, and how far apart, the runnable tasks are counted before a processor is found busy.
constexpr int kLoadSamples = 3;
constexpr std::chrono::microseconds kLoadSampleGap{200};
// Fresh targets from this size on have their pages faulted in from both ends.
constexpr std::size_t kFaultAheadFrom = std::size_t{8} << 20;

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
    // The count is of this instant: a task of the system's that runs for a moment (writing
    // back the file just saved) made a third of the same-size conversions of a batch go
    // without the overlap. A busy answer is asked again twice, a fifth of a millisecond apart;
    // processors busy with work of their own (a batch converting a file per processor) stay
    // busy throughout.
    for (int attempt = 0; attempt < kLoadSamples; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kLoadSampleGap);
        const UniqueFile file(std::fopen("/proc/loadavg", "re"));
        if (!file) return false;
        char text[128];
        const std::size_t got = std::fread(text, 1, sizeof text, file.get());
        if (ProcessorToSpare(std::string_view(text, got), processors)) return true;
    }
    return false;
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

PixelFill::PixelFill(std::unique_ptr<PendingRows> rows, Pixels& target, bool opaque, bool fresh)
    : rows_(std::move(rows)), target_(target), opaque_(opaque) {
    if (fresh && target_.stride * static_cast<std::size_t>(target_.height) >= kFaultAheadFrom) {
        try {
            faulting_ = std::thread([this] { FaultInFromBelow(); });
        } catch (const std::system_error&) {
            // The rows fault their pages in themselves.
        }
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Run();  // no thread to spare: the rows are made here and now
    }
}

PixelFill::~PixelFill() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
    if (faulting_.joinable()) faulting_.join();
}

void PixelFill::FaultInFromBelow() {
    // Fresh memory costs the kernel a page fault and a clearing per page; on a virtual machine
    // whose host has taken back the guest's free memory, about 3 ms a megabyte (a 12-megapixel
    // frame: 150 ms, twice the decode). Two processors fault pages in faster than one, so while
    // the decoder's thread faults the rows in from the top as it writes them, this one works up
    // from the bottom, until the two meet.
    constexpr std::size_t kStep = std::size_t{2} << 20;
    std::uint8_t* const base = target_.data.get();
    std::size_t end = target_.stride * static_cast<std::size_t>(target_.height);
    while (end > 0 && !stop_.load(std::memory_order_relaxed)) {
        const std::size_t from = end > kStep ? (end - 1) / kStep * kStep : 0;
        int written = 0;
        {
            const std::lock_guard lock(mutex_);
            written = ready_;
        }
        const std::size_t reached = static_cast<std::size_t>(written) * target_.stride;
        if (from < reached + kStep) break;
        if (::madvise(base + from, end - from, MADV_POPULATE_WRITE) != 0) break;
        end = from;
    }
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
    stop_.store(true, std::memory_order_relaxed);
    if (faulting_.joinable()) faulting_.join();
    {
        const std::lock_guard lock(mutex_);
        status_ = status;
        detail_ = detail;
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
