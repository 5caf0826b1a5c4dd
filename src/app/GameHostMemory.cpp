/*
 * installs both limits: it caps the shared image memory cache, then returns a MemoryWarningMonitor
 * built with the warning threshold.
 */
#include "app/GameHostMemory.h"

#include "image/cache/ZQImageCache.h"

void GameHostMemory::limitImageMemory() {
  if (auto cache = ZQImageCache::sharedCache()) cache->memoryCache()->setCostLimit(kImageMemoryCostLimit);
}

std::unique_ptr<ui::MemoryWarningMonitor> GameHostMemory::install() {
  limitImageMemory();
  ui::MemoryWarningMonitor::Options options;
  options.threshold = kMemoryWarningThreshold;
  return std::make_unique<ui::MemoryWarningMonitor>(options);
}
