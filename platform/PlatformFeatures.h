// PlatformFeatures names the interfaces beyond POSIX that this build uses,
// each 1 or 0, decided here once. Every such call has a portable path beside
// it, which other systems take and which VANTOREL_PORTABLE forces on Linux
// too, so that the tests run it there:
//
//   VANTOREL_HAVE_OPENAT2  openat2 resolves a whole name beneath a directory
//                          without following links (Linux 5.6 and later;
//                          the component walk where the kernel lacks it),
//                          on O_PATH descriptors that need no read right
//   VANTOREL_HAVE_MREMAP   a large mapping grows without copying its pages
//
// VANTOREL_PORTABLE also leaves out the code written for one processor,
// decided where it is: the LZMA decoder's x86-64 assembly (LzmaDecoder.cpp)
// and the vector TEA kernels (CipherKey.cpp). Nothing reads /proc.
#ifndef VANTOREL_PLATFORM_PLATFORMFEATURES_H
#define VANTOREL_PLATFORM_PLATFORMFEATURES_H

#if defined(__linux__) && !defined(VANTOREL_PORTABLE)
#define VANTOREL_HAVE_OPENAT2 1
#define VANTOREL_HAVE_MREMAP 1
#else
#define VANTOREL_HAVE_OPENAT2 0
#define VANTOREL_HAVE_MREMAP 0
#endif

#endif  // VANTOREL_PLATFORM_PLATFORMFEATURES_H
