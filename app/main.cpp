// The program's entry: everything it does lives in the window library, where it is tested.

#include "morvu_uploader_gui/gui/application.h"

int main(int argc, char** argv) { return morvu_uploader_gui::gui::run_application(argc, argv); }
