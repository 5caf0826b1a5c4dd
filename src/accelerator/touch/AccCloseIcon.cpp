// The speed panel's close icon as base64 PNG text (drawn by ../icons/draw_close_icon.py).
#include "accelerator/touch/AccCloseIcon.h"

namespace accelerator {

// 60 x 60, 16 bits per channel RGBA: a dark grey diagonal cross on a white disc.
const char* const kCloseIconText =
    "iVBORw0KGgoAAAANSUhEUgAAADwAAAA8EAYAAABqbAUxAAACTElEQVR42u2dzXGDQAyFKcElUALjNEAbaSDnLcEdcHYVHFIAdaSB"
    "XDmkAGUwaBx2JmBsoRXa9/awOcTDej9LaP+0ReFEdFM11fVUh6m+rNQh+lxVQEkAMoBmrKgjHfFz+Lk1gLwGsoxA9mRTfQS+BMBl"
    "y+zIh7p8LX1uoS3loda/hc+DmZ7yFH/v4AXoyZnr3cuVn446XOnBcJNlVwAL0AAL0AAL0A8GTwCrC/qkBRhRcaqoW2kcC6VVkAZb"
    "wiWbdNmlFOAWfWp0ClRoEUBP3x9DIfq6DsV+F3M7ud1pVNsPpj7PQyF6u+lev1+HQvRzHkp6oNwOblfcXv4eZoOv+TtXz2LjjrIG"
    "eg1sXKex6PJRwI26i1vrsFSgt4LlOs0rpqEHAetHy1s7cG/Qz4Ll/08VXZsLqqQ6VAq0lXaIB13artlaB/sAu+CqrU1BanW4L7AL"
    "UbXVceZeAHyCveufZT+7kgLiHexcVfrgSht0HmD/BFvjH8dbJXoWdB5gWaGIzugcT9KgfYBlXY4PWAq0L7AADMBw0a5cNIIs50EW"
    "hknOh0mY6HA70YGpSudTlVhsyGqxAcuFzpcLseDvdsEfW3ZkQadRT9h0pwTa+KY7bJt9FbTZbbPY+P4aaPMb33F05blXzOGOruDw"
    "2RHUEo6PupTg8VEcALeogBQOPrVjCgckYbHgkhUz4o0PRBolHbDIlwWwAA2wAA2wSCcsHRWrB09ICK5hqQ4SgiOl/3xKUXzmCZdy"
    "WHC9GV7Ksc3Cca1OppaOi7Ey/QHgartYv6agFNwyYAkuAAAAAElFTkSuQmCC";

}  // namespace accelerator
