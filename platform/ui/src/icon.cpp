// Icons of the resource module, loaded once and shared.
#include "platform/ui/src/icon.h"

#include <QApplication>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"

namespace {

// Loaded icons are shared and live as long as the program, as the platform's shared icons do.
std::mutex g_iconMutex;
std::map<std::pair<const ResourceModule*, UINT>, std::unique_ptr<HICON__>>& IconCache() {
    static std::map<std::pair<const ResourceModule*, UINT>, std::unique_ptr<HICON__>> cache;
    return cache;
}

// Pixmaps must go before the window system does: the cache is emptied with the application object.
class CacheOwner : public QObject {
public:
    using QObject::QObject;
    ~CacheOwner() override {
        std::lock_guard lock(g_iconMutex);
        IconCache().clear();
    }
};

}  // namespace

HICON AfxLoadIcon(UINT id) {
    const ResourceModule* module = AfxGetResourceHandle();
    if (!module || !QApplication::instance()) return nullptr;
    std::lock_guard lock(g_iconMutex);
    auto& cache = IconCache();
    if (cache.empty()) new CacheOwner(QApplication::instance());
    if (auto it = cache.find({module, id}); it != cache.end()) return it->second.get();
    const IconResource* resource = nullptr;
    for (const IconResource& r : module->icons)
        if (r.id == id) resource = &r;
    if (!resource || resource->images.empty()) return nullptr;
    auto icon = std::make_unique<HICON__>();
    const int want = GetSystemMetrics(SM_CXICON);
    QPixmap best;
    for (const IconImage& image : resource->images) {
        QPixmap pixmap;
        if (!pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG"))
            continue;
        icon->icon.addPixmap(pixmap);
        // The default size if the resource has it, else the nearest larger, else the largest.
        const bool better =
            best.isNull() ||
            (pixmap.width() >= want && (best.width() < want || pixmap.width() < best.width())) ||
            (best.width() < want && pixmap.width() > best.width());
        if (better) best = pixmap;
    }
    if (best.isNull()) return nullptr;
    icon->pixmap = best.width() == want
                       ? best
                       : best.scaled(want, want, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    HICON handle = icon.get();
    cache.emplace(std::make_pair(module, id), std::move(icon));
    return handle;
}

QIcon CombinedIcon(HICON big, HICON small) {
    QIcon combined;
    for (HICON h : {big, small}) {
        if (!h) continue;
        for (const QSize& size : h->icon.availableSizes()) combined.addPixmap(h->icon.pixmap(size));
    }
    return combined;
}
