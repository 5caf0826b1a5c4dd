/* ThreadSanitizer in this toolchain intercepts pthread_mutex_timedlock but not
 * pthread_mutex_clocklock, which std::timed_mutex::try_lock_for calls. A lock taken through
 * the latter is invisible to it, so everything that lock guards would read as a race. Linked
 * only into ThreadSanitizer builds: it moves a clock's deadline onto the real-time clock and
 * takes the lock through the call the sanitizer sees. */
#define _GNU_SOURCE
#include <pthread.h>
#include <time.h>

int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline) {
  if (clock == CLOCK_REALTIME) return pthread_mutex_timedlock(mutex, deadline);
  struct timespec now, real;
  clock_gettime(clock, &now);
  clock_gettime(CLOCK_REALTIME, &real);
  long long left = (long long)(deadline->tv_sec - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec);
  if (left < 0) left = 0;
  long long at = (long long)real.tv_nsec + left % 1000000000LL;
  struct timespec moved;
  moved.tv_sec = real.tv_sec + (time_t)(left / 1000000000LL) + (time_t)(at / 1000000000LL);
  moved.tv_nsec = (long)(at % 1000000000LL);
  return pthread_mutex_timedlock(mutex, &moved);
}
