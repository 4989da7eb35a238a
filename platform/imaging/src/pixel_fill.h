// A drawing that goes on in the background: the rows of a decoded picture written into a bitmap
// by a thread the bitmap owns, while the caller goes on. A save that encodes rows in order reads
// each as soon as it is there, so decoding and encoding overlap.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "codec.h"

namespace pictavo::imaging {

// Whether a thread started now finds a processor of its own: fewer tasks runnable than
// processors this process may run on (the caller counts as one). A drawing on its own thread
// only pays beside an idle processor: when every one is busy (a batch converting a file per
// processor, other programs) the decoder and the encoder would take turns on one, with a
// thread switch at every band of rows.
bool ProcessorToSpare();
// The same decision from the text of /proc/loadavg; false when the text cannot be read.
bool ProcessorToSpare(std::string_view loadavg, int processors);

class PixelFill {
public:
    // Starts writing rows into target, the picture covering it at its own size from its corner:
    // row y delivered is row y of the target, which is what lets a reader wait for single rows.
    // opaque: the rows promise alpha 255 everywhere. target must stay where it is until the fill
    // is joined or destroyed (its owner destroys the fill first). fresh: the target's memory was
    // never touched, so its pages are still to be faulted in (see Run).
    PixelFill(std::unique_ptr<PendingRows> rows, Pixels& target, bool opaque, bool fresh = false);
    // Stops a fill whose rows nobody will read any more, and joins its thread.
    ~PixelFill();
    PixelFill(const PixelFill&) = delete;
    PixelFill& operator=(const PixelFill&) = delete;

    // Blocks until the first `count` rows of the target are written. False when the fill ended
    // without them: they will never come.
    bool WaitRows(int count) const;
    // Every pixel is opaque once written: known from the start, unlike the target's own flag,
    // which the fill sets when it ends.
    bool Opaque() const { return opaque_; }
    // Blocks until the fill has ended, joins its thread and returns its status; a failure comes
    // with the fill's detail as the calling thread's error. The target is then the caller's.
    Status Join();
    // After Join: why the fill failed, as the rows said it.
    const std::string& Detail() const { return detail_; }

private:
    class Sink;
    void Run();
    void Publish(int rows);
    // Faults the target's pages in from the bottom up, until it meets the rows written.
    void FaultInFromBelow();

    std::unique_ptr<PendingRows> rows_;
    Pixels& target_;
    const bool opaque_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int ready_ = 0;  // rows written, guarded by mutex_
    mutable int wanted_ =
        0;  // rows a reader waits for: the writer wakes it only once they are there
    bool ended_ = false;
    Status status_ = Ok;
    std::string detail_;
    std::thread faulting_;
    std::thread thread_;  // last: it starts once everything it uses exists
};

}  // namespace pictavo::imaging
