// The system clipboard while the SDL2 backend runs: SDL's, as the desktop holds it (UTF-8).
#include "platform/display/display_internal.h"

#include <SDL.h>

#include <string>

bool velor::platform::SetDisplayClipboardText(const std::string& utf8)
{
    if (!UsingSdlDisplay())
        return false;
    return SDL_SetClipboardText(utf8.c_str()) == 0;
}

bool velor::platform::GetDisplayClipboardText(std::string* utf8)
{
    if (!UsingSdlDisplay() || !utf8 || !SDL_HasClipboardText())
        return false;
    char* text = SDL_GetClipboardText();
    if (!text)
        return false;
    *utf8 = text;
    SDL_free(text);
    return true;
}
