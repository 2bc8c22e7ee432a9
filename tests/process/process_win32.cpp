// SPDX-License-Identifier: MIT
// The process launcher on Windows: CreateProcess, standard output through a pipe, standard error
// (when it is read here) through a temporary file read once the program has ended, so that a
// program that fills one output while the other is read never waits.
#include <windows.h>

#include "tests/process/process.h"

namespace zmr::test {
namespace {

// UTF-8 to UTF-16: the first call measures, the second converts; a failing conversion gives an
// empty string.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

// UTF-16 to UTF-8, measured then converted in the same way.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(size_t(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), n, nullptr,
                        nullptr);
  return narrow;
}

// Reads a pipe or file to its end. The C library of a Windows program ends its text lines with
// "\r\n"; they are read as "\n".
std::string Drain(HANDLE handle) {
  std::string text;
  char buffer[4096];
  DWORD moved = 0;
  // Ends when ReadFile fails (a pipe whose writers are all closed) or reads nothing (a file's
  // end).
  while (ReadFile(handle, buffer, sizeof buffer, &moved, nullptr) && moved > 0) {
    for (DWORD i = 0; i < moved; ++i) {
      // Checked against the text so far, so a "\r" and "\n" split between two reads are still
      // joined: "a\r\nb" becomes "a\nb"; a lone "\r" stays.
      if (buffer[i] == '\n' && !text.empty() && text.back() == '\r') text.pop_back();
      text += buffer[i];
    }
  }
  return text;
}

// A temporary file the child can inherit, gone once the last handle is closed.
HANDLE TemporaryFile() {
  wchar_t dir[MAX_PATH] = L"";
  wchar_t name[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, dir);
  // GetTempFileNameW with 0 creates an empty file of a unique name, which CreateFileW then opens
  // again.
  GetTempFileNameW(dir, L"zmr", 0, name);
  // Inheritable, so it can be passed as a child's standard handle; delete-on-close removes it when
  // the last handle, ours or the child's, is closed.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                     nullptr);
}

HANDLE NullDevice(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // An inheritable handle to the null device.
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                     nullptr);
}

// "word" quoted when it holds a space or is empty (no test passes a quote or a backslash before
// one).
std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& word : argv) {
    if (!line.empty()) line += L' ';
    // Example: {"sh", "-c", "one word", ""} gives: sh -c "one word" "".
    const bool quote = word.empty() || word.find_first_of(" \t") != std::string::npos;
    line += quote ? L"\"" + Widen(word) + L"\"" : Widen(word);
  }
  return line;
}

}  // namespace

// The Windows state behind a Process; `deadlinePassed` is set by the deadline callback on a
// thread-pool thread and read by Finish.
struct Process::Handles {
  PROCESS_INFORMATION process{};
  HANDLE out = nullptr;  // the reading end of standard output's pipe
  HANDLE err = nullptr;  // the file standard error went to
  volatile LONG deadlinePassed = 0;

  // Ends a program still running at its deadline.
  static VOID CALLBACK OnDeadline(PVOID context, BOOLEAN timedOut) {
    // timedOut false means the program ended before its deadline.
    if (!timedOut) return;
    auto* handles = static_cast<Handles*>(context);
    InterlockedExchange(&handles->deadlinePassed, 1);
    TerminateProcess(handles->process.hProcess, 1);
  }
};

Environment CurrentEnvironment() {
  Environment env;
  wchar_t* block = GetEnvironmentStringsW();
  // The block holds strings that each end in a null, ending with an empty one.
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    // Entries such as "=C:=C:\dir" start with their '='.
    const size_t equals = text.find(L'=', 1);
    if (equals != std::wstring::npos)
      env[Narrow(text.substr(0, equals))] = Narrow(text.substr(equals + 1));
  }
  FreeEnvironmentStringsW(block);
  return env;
}

Process::Process(const ProcessStart& start) : handles_(new Handles) {
  if (start.argv.empty()) {
    result_.problem = "no program to run";
    return;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = INVALID_HANDLE_VALUE;
  // The input is written whole to a temporary file and rewound before the program starts.
  if (start.input) {
    in = TemporaryFile();
    DWORD written = 0;
    if (in != INVALID_HANDLE_VALUE && !start.input->empty())
      WriteFile(in, start.input->data(), DWORD(start.input->size()), &written, nullptr);
    SetFilePointer(in, 0, nullptr, FILE_BEGIN);
  } else {
    in = NullDevice(GENERIC_READ);
  }
  HANDLE childOut = nullptr;
  HANDLE childErr = nullptr;
  // Standard output (`pipe` true) goes to a pipe read while the program runs; standard error to a
  // temporary file, with our own duplicate kept to read it afterwards. The default case sends
  // kNull and the POSIX-only kinds to the null device. kInherit tells the two streams apart by
  // address.
  auto open = [&](const Output& output, HANDLE& child, HANDLE& ours, bool pipe) {
    switch (output.kind) {
      case Output::Kind::kPipe:
        if (pipe) {
          if (!CreatePipe(&ours, &child, &inherit, 0)) return false;
          // Our reading end is made not inheritable, so the child gets only the writing end.
          SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
        } else {
          child = TemporaryFile();
          if (child == INVALID_HANDLE_VALUE) return false;
          // The duplicate shares the child's file position, so Finish rewinds before reading.
          DuplicateHandle(GetCurrentProcess(), child, GetCurrentProcess(), &ours, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        }
        return true;
      case Output::Kind::kFile:
        child = CreateFileW(Widen(output.path).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS, 0, nullptr);
        return child != INVALID_HANDLE_VALUE;
      case Output::Kind::kInherit:
        DuplicateHandle(GetCurrentProcess(),
                        GetStdHandle(&output == &start.out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                        GetCurrentProcess(), &child, 0, TRUE, DUPLICATE_SAME_ACCESS);
        return true;
      default:
        child = NullDevice(GENERIC_WRITE);
        return child != INVALID_HANDLE_VALUE;
    }
  };
  // Standard error is opened only when standard output was.
  const bool opened = open(start.out, childOut, handles_->out, true) &&
                      open(start.err, childErr, handles_->err, false);

  std::wstring environment;
  if (start.environment) {
    for (const auto& [name, value] : *start.environment)
      environment += Widen(name) + L"=" + Widen(value) + L'\0';
    environment += L'\0';
  }
  std::wstring command = CommandLine(start.argv);
  const std::wstring directory = Widen(start.directory);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = childOut;
  startup.hStdError = childErr;
  // The error mode is set on this process and passed on to the child.
  if (start.quietLoaderErrors) SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // With `bInheritHandles` TRUE the child gets every inheritable handle, the standard ones among
  // them.
  if (!opened) {
    result_.problem = "cannot open the program's outputs";
  } else if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                            start.environment ? CREATE_UNICODE_ENVIRONMENT : 0,
                            start.environment ? environment.data() : nullptr,
                            directory.empty() ? nullptr : directory.c_str(), &startup,
                            &handles_->process)) {
    result_.started = true;
  } else {
    result_.problem = "cannot start " + start.argv[0];
  }
  // The child's ends only: a pipe ends when the program does.
  for (HANDLE handle : {in, childOut, childErr}) {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
}

// A program still running is killed; both waits together are bounded by a minute before the
// handles are closed.
Process::~Process() {
  if (result_.started) {
    if (WaitForSingleObject(handles_->process.hProcess, 0) == WAIT_TIMEOUT) Kill();
    WaitForSingleObject(handles_->process.hProcess, 60000);
    CloseHandle(handles_->process.hProcess);
    CloseHandle(handles_->process.hThread);
  }
  for (HANDLE handle : {handles_->out, handles_->err}) {
    if (handle) CloseHandle(handle);
  }
  delete handles_;
}

unsigned long Process::Id() const {
  return handles_->process.dwProcessId;
}

int Process::EndHandle() const {
  // No descriptor on Windows; Signal does nothing either.
  return -1;
}

void Process::Signal(int) {}

void Process::Kill() {
  if (result_.started) TerminateProcess(handles_->process.hProcess, 1);
}

// Blocks in ReadFile until data comes; once the child's end is closed it fails and the rest is
// returned, as on POSIX.
std::string Process::ReadLine() {
  for (;;) {
    if (std::string line; TakePendingLine(line)) return line;
    char buffer[512];
    DWORD got = 0;
    if (!handles_->out || !ReadFile(handles_->out, buffer, sizeof buffer, &got, nullptr) ||
        got == 0) {
      std::string rest;
      rest.swap(pending_);
      return rest;
    }
    pending_.append(buffer, got);
  }
}

bool Process::Wait(uint32_t timeoutMs) {
  if (!result_.started) return false;
  // Any result but the process's end, a timeout or a failure, counts as still running.
  if (WaitForSingleObject(handles_->process.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(handles_->process.hProcess, &code);
  // Set even for a program ended by Kill or the deadline, whose code is then 1; `signal` stays 0.
  result_.exited = true;
  result_.status = code;
  return true;
}

// `Watch` is not used here. A thread-pool callback ends the program at the deadline, which closes
// its output, so draining standard output cannot outlast it; standard error is read last, from its
// file.
const ProcessResult& Process::Finish(uint32_t timeoutMs, const Watch&) {
  if (!result_.started) return result_;
  // A program still running at the deadline is ended, which closes its output.
  HANDLE deadline = nullptr;
  RegisterWaitForSingleObject(&deadline, handles_->process.hProcess, Handles::OnDeadline, handles_,
                              timeoutMs, WT_EXECUTEONLYONCE);
  if (handles_->out) {
    result_.out = pending_ + Drain(handles_->out);
    pending_.clear();
    CloseHandle(handles_->out);
    handles_->out = nullptr;
  }
  const bool ended = Wait(timeoutMs);
  // INVALID_HANDLE_VALUE waits for a running callback to finish, so `deadlinePassed` is final
  // below and handles_ stays valid for it.
  if (deadline) UnregisterWaitEx(deadline, INVALID_HANDLE_VALUE);
  if (!ended) {
    Kill();
    Wait(60000);
  }
  // Timed out when the wait failed or the callback ended the program.
  result_.timedOut = !ended || handles_->deadlinePassed != 0;
  if (handles_->err) {
    // The child's writes left the shared position at the file's end.
    SetFilePointer(handles_->err, 0, nullptr, FILE_BEGIN);
    result_.err = Drain(handles_->err);
    CloseHandle(handles_->err);
    handles_->err = nullptr;
  }
  return result_;
}

// The result is copied out before the Process is destroyed.
ProcessResult RunProcess(const ProcessStart& start, uint32_t timeoutMs) {
  Process process(start);
  return process.Finish(timeoutMs);
}

}  // namespace zmr::test
