#pragma once
// Handing things to the desktop: open a URL or a file in its default program, start a
// program. Arguments go to the program as a list; nothing passes through a shell.
#include <string>
#include <vector>

namespace platform {

// Opens a URL (http, https, mailto, file...) or a local file or folder with the desktop's
// default handler; false when the desktop refused.
bool OpenWithDesktop(const std::string& url_or_path);
// Starts a program detached, with its arguments and working folder (current folder when
// empty); false when it could not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& working_folder = {});
// Splits a parameter text into arguments the way a command line does (quotes group words),
// without any shell expansion.
std::vector<std::string> SplitArguments(const std::string& parameters);
// The full path of a program found in PATH; empty when absent.
std::string FindProgram(const std::string& name);

// Tests record what would be started instead of starting it: while a recorder is set, the two
// functions above call it and return its answer.
struct ShellRequest {
  std::string target;                  // URL, path or program
  std::vector<std::string> arguments;  // StartProgram only
  std::string working_folder;          // StartProgram only
  bool start_program = false;
};
using ShellRecorder = bool (*)(const ShellRequest&);
void SetShellRecorder(ShellRecorder recorder);

}  // namespace platform
