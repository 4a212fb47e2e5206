// SPDX-License-Identifier: MIT
#pragma once
// Texts that several commands show or write; one place so they cannot drift apart.
namespace tovela::texts {

inline constexpr const char* kErrorTitle = "TOVELA エラー";
inline constexpr const char* kCassetteFilter = "TOVELAカセットファイル (*.cas)|*.cas";
inline constexpr const char* kOpenCassetteTitle = "TOVELA カセットファイルを開く";
inline constexpr const char* kReadFailed = "カセットファイルを読み込みに失敗しました。";
inline constexpr const char* kDuplicateQuestion =
    "この曲はすでに収録されています。追加収録しますか？\n'";
inline constexpr const char* kDuplicateTitle = "TOVELA 収録警告";
inline constexpr const char* kAddInfoTitle = "TOVELA 収録情報";

}  // namespace tovela::texts
