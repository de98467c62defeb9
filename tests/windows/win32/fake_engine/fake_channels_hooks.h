// Extra exports of the stand-in qengine.dll for test programs that drive the channels without a
// view controller (channel_driver.exe): they start the scripted application side and end an
// engine's channels, as the view controller and qe_engine_destroy do in a full host.
#pragma once

#include "qe.h"

#ifdef __cplusplus
extern "C" {
#endif

QE_EXPORT void quorrel_fake_engine_start_application(QeEngine *engine);
QE_EXPORT void quorrel_fake_engine_end(QeEngine *engine);

#ifdef __cplusplus
}
#endif
