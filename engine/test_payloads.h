// The resource id of the engine tests' payload (engine/testdata/short.bin),
// shared by test_payloads.rc and the tests that extract it.
#pragma once

#define TEST_PAYLOAD_ID 900
