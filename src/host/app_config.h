// The application's fixed configuration.
#pragma once

namespace tw {

inline constexpr const char* kProductName = "Tarnwick";
inline constexpr const char* kAppVersion = "1.2.0";
inline constexpr const char* kPackageDescription =
    "Tarnwick anime des personnages 2D découpés, aidé à chaque étape par l'IA.";

inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 900;
inline constexpr int kWindowMinWidth = 1000;
inline constexpr int kWindowMinHeight = 640;

// The pages' own scheme and origin; nothing else may load in the window.
inline constexpr const char* kPageScheme = "tarnwick";
inline constexpr const char* kPageOrigin = "tarnwick://app";
inline constexpr const char* kStartPage = "tarnwick://app/index.html";

}  // namespace tw
