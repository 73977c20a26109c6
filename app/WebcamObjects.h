// The process's webcam objects, made at start-up and deleted at exit.
#pragma once

#include "platform/win/windows.h"

class CWebCam;

// The camera and frame engine; null before start-up and after exit.
extern CWebCam* g_pWebCam;

// TRUE makes the webcam objects, FALSE deletes them (a second call of either does nothing).
void CreateWebcamObjects(BOOL bCreate);
