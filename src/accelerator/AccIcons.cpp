// The built-in icons, PNG files as base64 text (drawn by icons/draw_icons.py).
#include "accelerator/AccIcons.h"

namespace accelerator {

// 69 x 69 RGBA: the white outline of a rocket on a transparent background.
const char* const kFloatIconText =
    "iVBORw0KGgoAAAANSUhEUgAAAEUAAABFCAYAAAAcjSspAAACPUlEQVR42u2Z7W3DIBCGPYJH8AgegRE6AiNkBG/gERjBIzCCR/AI"
    "HoFiiVTkchiIUwnw+0j8qNtGyaPjvtJ1AAAAAAAAAAAAAAAA0BljenuEPcPdJUh7Fnt288rxs7yTjMEeZdKQrcs4roY2eex3lLHZ"
    "Mx9/Q66Vz9DaNVlCEWDP4+R/fUQrQubE63FEyk9ESt+CEGXyUeS6tZNTGCFbRtT8MFG2tCZkdUlTk2eDl3NWX6B7vlVVku2bHF14"
    "C9d4Te4snBAmPwxMMvZ5FJ1PXBjrD/KDL2T0f5FQaXYuz9ScLF+EBD50LFLK7E8ShGyBCFq5cM/IKT66ZCHK5Y8+JamedLS5iGKF"
    "5FSZyGvLDCG6VCH6W0IiM5Bm+hhRgpCz8H6+aXlFCFfaveFvK65Zcwlvv1plPlwyrSVXnMFFQ2pvMvyDkLmW7jUk6srV4YSorkaY"
    "CpItpikh3xDTqhDhbeBz+xROyFKzDH/833PFBIQcTLUKGUkfYbweQyYMg/3JfDPVmj92ZhZ67k/GMzERIfV9p+M++NuHIF3tchIx"
    "3ASsSGkXtUmhi5+RafMn97xPGPgUs2qsTspK9qzcSkFFki+3qX/LTdWV4JMdi+QmW+a5CkVgSxt6RfeudM1A8oYklahuKQEhPalI"
    "G1OGZ27IoyuKJoSQXPOXgCOjgA68pq5RCidEpPQZ3NcajOS5RilLIFGuKd0os71rZwi8IFXHyvMdpcwQEt+73FuIk+IvwyGEiBEw"
    "AQAAAAAAwLf4BXv1WecApqWjAAAAAElFTkSuQmCC";

// 20 x 20 RGBA: a white filled disc on a transparent background.
const char* const kSliderIconText =
    "iVBORw0KGgoAAAANSUhEUgAAABQAAAAUCAYAAACNiR0NAAAAeklEQVR42mNgwAP+//9vAMQJQNwAxSC2AQOpAKrx/n/cACSXQIxB"
    "AkC8/z/xAKRWAJ9h5/+TDs5jNZREl2G4FFuYUQoSkA28TwUD7yMnDWoBA2p5F+FtaIKlFmigiYFU9zJ1I4XqyYYmCZvqWY8mhQPV"
    "iy+aFLDUqAIA4vzLtfx6JRwAAAAASUVORK5CYII=";

}  // namespace accelerator
