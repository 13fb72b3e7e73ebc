// Program start: the application object, the main window, the message loop.
#include "ui/UTestFileACL.h"

#include "files/UProgress.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    try {
        Application.Initialize();
        UseProgressForms();
        Form3 = &Application.CreateForm<TForm3>();
        Application.Run();
    }
    catch (...) {
        Application.HandleException(std::current_exception());
        return 1;
    }
    return 0;
}
