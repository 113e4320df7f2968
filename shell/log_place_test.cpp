#include "shell/log_place.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CheckLogPlace, RefusesWhatTheRunChangesLetterCaseAside) {
  const RunPlaces places = {L"C:\\Program Files\\QUORBAND\\ARVENTIUM\\9.2", L"C:\\users\\admin\\Temp"};
  const struct {
    const char* label;
    const wchar_t* folder;
    const wchar_t* name;
    DWORD expected;
  } cases[] = {
      {"an installed file", L"C:\\Program Files\\QUORBAND\\ARVENTIUM\\9.2", L"AvBasicLib92.dll", ERROR_BAD_PATHNAME},
      {"a new file there, other case", L"c:\\program files\\quorband\\arventium\\9.2", L"x.log", ERROR_BAD_PATHNAME},
      {"a rollback folder", L"C:\\Program Files\\QUORBAND\\ARVENTIUM\\9.2\\~rollback-1", L"journal",
       ERROR_BAD_PATHNAME},
      {"a private folder", L"C:\\users\\admin\\Temp\\AvSetup-00000454-2F1A9C3E-0000", L"x.log",
       ERROR_BAD_PATHNAME},
      {"below a private folder", L"C:\\USERS\\ADMIN\\TEMP\\avsetup-1\\vcredist", L"x.log", ERROR_BAD_PATHNAME},
      {"a shell link", L"C:\\logs", L"Arventium.lnk", ERROR_BAD_PATHNAME},
      {"a shell link with a trailing dot", L"C:\\logs", L"Arventium.LNK.", ERROR_BAD_PATHNAME},
      {"the temporary folder", L"C:\\users\\admin\\Temp", L"install.log", ERROR_SUCCESS},
      {"another folder in it", L"C:\\users\\admin\\Temp\\logs", L"install.log", ERROR_SUCCESS},
      {"a sibling named alike", L"C:\\Program Files\\QUORBAND\\ARVENTIUM\\9.20", L"x.log", ERROR_SUCCESS},
      {"the install folder's parent", L"C:\\Program Files\\QUORBAND\\ARVENTIUM", L"x.log", ERROR_SUCCESS},
      {"a drive's root", L"C:\\", L"install.log", ERROR_SUCCESS},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckLogPlace(places, c.folder, c.name), c.expected) << c.label;
}

}  // namespace
