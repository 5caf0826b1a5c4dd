#include "app/GameHostMemory.h"

#include "image/cache/ZQImageCache.h"

void GameHostMemory::limitImageMemory() {
  if (auto cache = ZQImageCache::sharedCache()) cache->memoryCache()->setCostLimit(kImageMemoryCostLimit);
}

std::unique_ptr<ui::MemoryWarningMonitor> GameHostMemory::install() {
  limitImageMemory();
  return std::make_unique<ui::MemoryWarningMonitor>(
      ui::MemoryWarningMonitor::Options{.threshold = kMemoryWarningThreshold, .interval = 2, .repeatAfter = 30});
}
