// VEXO, the main program. The application object and the main window are not built yet:
// until they are, starting the program says so plainly and ends.
#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream(stderr) << "VEXO: the foundation libraries are built; the main window is not built yet, "
                           "so there is nothing to show. Run ./test to exercise what exists.\n";
    return 0;
}
