// Resource ids of the application. Some numbers serve two dialogs under two names.
#pragma once

// IDM_ABOUTBOX is a menu command id, unlike the dialog and string numbers below it.
inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_BATCHCONVERT_DIALOG = 102;
// 128 and 131 are the two icon ids that the resource module lists.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDD_SETIMGSIZE_DIALOG = 129;
inline constexpr int IDI_WINDOW = 131;

// Main dialog (102).
inline constexpr int IDC_CONVERT = 1000;
inline constexpr int IDC_OUTPUT_DIR = 1001;
inline constexpr int IDC_BROWSE = 1002;
inline constexpr int IDC_FILE_LIST = 1005;
inline constexpr int IDC_FORMAT = 1007;
inline constexpr int IDC_PROGRESS = 1008;
inline constexpr int IDC_CLOSE = 1009;
inline constexpr int IDC_ADD_FILES = 1010;
inline constexpr int IDC_DELETE_FILE = 1011;
inline constexpr int IDC_SETTINGS = 1012;
inline constexpr int IDC_KEEP_EXIF = 1014;
inline constexpr int IDC_SIZE_SUMMARY = 1019;
inline constexpr int IDC_DELETE_ALL = 1020;

// Size settings dialog (129).
inline constexpr int IDC_PRESET = 1006;
// Shares 1007 with IDC_FORMAT, 1008 below with IDC_PROGRESS and 1014 with IDC_KEEP_EXIF; a control
// id need only be unique within its own dialog, so the size dialog and the main dialog never
// confuse them.
inline constexpr int IDC_WIDTH_UNIT = 1007;
inline constexpr int IDC_HEIGHT_UNIT = 1008;
inline constexpr int IDC_LOCK_ASPECT = 1014;
inline constexpr int IDC_WIDTH = 1015;
inline constexpr int IDC_HEIGHT = 1016;
inline constexpr int IDC_BASE = 1017;
inline constexpr int IDC_SET = 1018;

// For labels and frames that no code looks up by id.
inline constexpr int IDC_STATIC = -1;
