// The program's version information. Header only, so that any front end can show it.
#pragma once

namespace pictavo_version {
inline constexpr unsigned short kNumbers[4] = {1, 0, 0, 1};
inline constexpr const char* kText = "1.0.0.1";
inline constexpr const char* kProductName = "Pictavo";
inline constexpr const char* kComments = "Window Pictavo 1.0";
// Two lines, as the file description reads.
inline constexpr const char* kFileDescription = "1.文件格式转换\n2.图像缩放（可保存EXIF）";
inline constexpr unsigned short kLanguage = 0x0804;  // Chinese (PRC)
inline constexpr unsigned short kCodePage = 936;
}  // namespace pictavo_version
