// Runs devenum with the fake camera SDK in front of the real one (LD_LIBRARY_PATH comes
// before the program's run path), so that nothing the program does sends discovery.
#ifndef DEVENUM_TESTS_FAKESDKPROCESS_H
#define DEVENUM_TESTS_FAKESDKPROCESS_H

#include <QtCore/QProcess>
#include <QtCore/QString>

inline void UseFakeCameraSdk(QProcess& process)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", QStringLiteral(DEM_FAKE_CAMERA_DIR));
    env.remove("DEVICEENUMMNG_LOG");
    process.setProcessEnvironment(env);
}

// True when the dynamic loader resolves the camera SDK of devenum to the fake. Asks the
// loader itself (LD_TRACE_LOADED_OBJECTS lists the libraries without running the program).
inline bool DevenumLoadsFakeSdk(QString& strWhy)
{
    QProcess process;
    UseFakeCameraSdk(process);
    QProcessEnvironment env = process.processEnvironment();
    env.insert("LD_TRACE_LOADED_OBJECTS", "1");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(DEVENUM_BINARY), QStringList());
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        strWhy = "the loader did not answer";
        return false;
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString fake = QStringLiteral(DEM_FAKE_CAMERA_DIR "/libMVCameraControl.so");
    if (out.contains(QStringLiteral("libMVCameraControl.so => ") + fake))
        return true;
    strWhy = "devenum would load the real camera SDK:\n" + out;
    return false;
}

#endif
