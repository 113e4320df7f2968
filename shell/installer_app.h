// The application object: the command line, the log, single instance, and
// the process's run: it owns the install session and the person at it, and
// shows the run in the installer's window where someone watches, or in a
// hidden window in a quiet run.
#pragma once

#include <memory>
#include <vector>

#include "framework/application.h"
#include "framework/named_mutex.h"
#include "engine/install_person.h"
#include "engine/install_session.h"
#include "platform/install_log.h"
#include "platform/startup_protections.h"
#include "platform/system_library.h"
#include "shell/exit_codes.h"
#include "shell/run_options.h"

// The single-instance mutex: earlier installers look for this name in their
// session's namespace, so it stays; the same name in the "Global\" namespace
// is held too, so that one installer runs per machine, not per session (a
// deployment tool's run as SYSTEM and a signed-in user's, or two users' under
// fast user switching or on a terminal server).
inline constexpr wchar_t INSTANCE_MUTEX_NAME[] = L"RORadazuDeruvirod0101010101010101";
inline constexpr wchar_t GLOBAL_INSTANCE_MUTEX_NAME[] = L"Global\\RORadazuDeruvirod0101010101010101";

class CRORadazuDeruvirodApp : public CWinApp {
 public:
  CRORadazuDeruvirodApp();
  BOOL InitInstance() override;
  int ExitInstance() override;
  // What the entry point did before the framework started; logged with the system's version.
  void SetStartupProtections(const av::StartupProtections& protections) { m_protections = protections; }

 private:
  // Opens the log that "/LOG" names; false, with the end state set, when it
  // cannot be written.
  bool OpenLog(const RunOptions& options);
  // The process's run, once the checks of the command line and the single
  // instance have passed: in the installer's window, or without one.
  void RunWithWindow(const RunOptions& options);
  void RunQuiet(const RunOptions& options);
  InstallLog* LogOrNull() { return m_log.IsOpen() ? &m_log : nullptr; }
  // Logs that the run's window could not be made (nothing ran).
  void LogNoWindow(DWORD error);
  // The Windows session ends: the process ends at once with `end`'s code.
  void EndWithSession(InstallEndState end);

  CMutex m_instanceMutex;        // the session's name
  CMutex m_globalInstanceMutex;  // the machine's name
  std::vector<av::ScopedLibrary> m_pinnedLibraries;  // system copies, kept for the run
  InstallLog m_log;  // "/LOG path"; closed when not asked for
  av::StartupProtections m_protections;
  InstallEndState m_endState;
  std::unique_ptr<InstallPerson> m_person;    // who answers and watches, or nobody
  std::unique_ptr<InstallSession> m_session;  // the process's runs
};
