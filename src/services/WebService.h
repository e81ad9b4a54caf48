#pragma once

//==============================================================================
/** The web service's base address: usage events go to kServiceBaseUrl + "/events", feedback to
    kServiceBaseUrl + "/feedback". The clients take another base address in their constructor
    (tests point them at a local server); the product always uses this one.
*/
inline constexpr const char* kServiceBaseUrl = "https://api.whirligander.app/v1";
