// The record of what this library handed to callers and has not released yet: the pixel
// buffers and comment texts the stream functions return (malloc'ed). A function that releases
// "the buffer the caller's variable holds" consults it, so a stale, foreign or uninitialised
// pointer in that variable is never freed.
#pragma once

namespace rp::api {

// Records p (not null) as handed out; returns p.
void* hand_out(void* p);

// Frees p and forgets it if this library handed it out and has not released it yet; returns
// whether it did. Anything else (null included) is left alone.
bool release_handed_out(void* p);

// Releases p if it is ours and then sets the variable to null; a pointer that is not ours
// stays in the variable untouched. Returns whether it released.
template <class T>
bool release_handed_out_var(T*& var) {
  if (!release_handed_out(const_cast<void*>(static_cast<const void*>(var)))) return false;
  var = nullptr;
  return true;
}

}  // namespace rp::api
