#pragma once

// The brand logo (129 x 96) and wordmark (655 x 166) as base64 text of their PNG files, generated from
// assets/brand/ by scripts/artwork.sh.
namespace shardveil::artwork
{

extern const char* const kLogoPngBase64;
extern const char* const kWordmarkPngBase64;

} // namespace shardveil::artwork
