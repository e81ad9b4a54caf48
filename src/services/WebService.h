#pragma once

//==============================================================================
/** The web service's base address: usage events go to kServiceBaseUrl + "/events", feedback to
    kServiceBaseUrl + "/feedback". The clients take another base address in their constructor
    (tests point them at a local server); the product always uses this one.
*/
inline constexpr const char* kServiceBaseUrl = "https://api.whirligander.app/v1";

/** The name of the system the application runs on, as the web service's "platform" fields
    carry it: "windows", "macos" or "linux".
*/
inline constexpr const char* getServicePlatformName() noexcept
{
   #if defined (_WIN32)
    return "windows";
   #elif defined (__APPLE__)
    return "macos";
   #else
    return "linux";
   #endif
}
