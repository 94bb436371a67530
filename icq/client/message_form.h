#pragma once
// The form in which a message's text travelled: the 8-bit code page, UCS-2
// big-endian, or UTF-8. Texts handed to the application are 8-bit whatever the
// form; the form tells how to answer so that the sender's client shows it right.

namespace icq {

enum TMessageForm {
  MF_8BIT,  // the 8-bit code page, or plain ASCII (which says nothing either way)
  MF_UCS2,  // UCS-2 big-endian (character set 2)
  MF_UTF8,  // UTF-8 with characters beyond ASCII
};

}  // namespace icq
