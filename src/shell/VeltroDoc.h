#pragma once
// The document of the single-document window. The log lives in the view, so it holds nothing.

namespace veltro {

class CVeltroDoc final {};

}  // namespace veltro
