#pragma once

//==============================================================================
/** The application's version text, shown in the About panel and sent with feedback and
    usage events. */
inline constexpr const char* kAppVersion = "0.367";

/** The maker's web pages linked from the About panel. */
inline constexpr const char* kWebsiteUrl = "https://whirligander.app";
inline constexpr const char* kLicenceUrl = "https://whirligander.app/eula.html";
inline constexpr const char* kPrivacyUrl = "https://whirligander.app/privacy.html";
