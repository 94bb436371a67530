#pragma once
// Where the window and the terminal chat find their brain when none is named.
// The working folder's file comes first, as it always has. Without it, the
// user's data folder for the bot ($XDG_DATA_HOME/pelnor, else
// ~/.local/share/pelnor), which the first run fills with a copy of the sample
// brain that comes with the program, so that a bot started from the desktop
// menu answers at once and its training has a file of the user's own to go to.
// The headless bot never looks further than the working folder: its brain is
// the operator's choice.
//
// Threading: any; touches the file system only.

#include <string>
#include <vector>

namespace pelnor {

struct BrainPlaces {
  std::string workingFile;  // the name in the working folder, and of the copy
  std::string dataFolder;   // empty when the user has no home to keep it in
  // Where the sample may be, in order; the first file found is taken.
  std::vector<std::string> samples;
};

// The places for `fileName` from the environment: the data folder as above (a
// relative XDG_DATA_HOME counts as unset), and the sample under share/pelnor/
// beside the executable's folder (bin/../share, as the package and
// `cmake --install` lay it out), then under pelnor/ in each folder of
// XDG_DATA_DIRS (/usr/local/share:/usr/share unless set).
BrainPlaces UserBrainPlaces(const std::string& fileName);

struct StartBrain {
  std::string path;    // the file to load; empty when none was found
  std::string folder;  // the data folder when the brain is there: saving goes there
  // Windows-1251. With a path: where the brain came from, for the log (empty
  // for the working folder's). Without one: where it was looked for.
  std::string note;
};

// The working folder's file when it exists; else the data folder's; else the
// first sample found, copied into the data folder (created when missing), and
// the copy. When the copy cannot be made, the sample itself, read only. Never
// throws but for lack of memory.
StartBrain FindStartBrain(const BrainPlaces& places);

}  // namespace pelnor
