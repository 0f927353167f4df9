// A kiosk application's first steps with Quorbel, from C# with P/Invoke:
// load the library, check both printers, read an ID card, scan a QR code,
// and stop a read from a second thread as a Cancel button does.
//
//   KioskDemo.exe [path of Quorbel.dll or libquorbel.so]      (Windows, .NET)
//   mono KioskDemo.exe [path of libquorbel.so]                 (Linux, mono)
//
// Build it with any C# compiler, e.g. mono's: mcs -out:KioskDemo.exe KioskDemo.cs
// Quorbel.dll is a 32-bit DLL: on Windows build for x86 (mcs -platform:x86,
// csc /platform:x86, <PlatformTarget>x86</PlatformTarget>); an AnyCPU program
// runs as a 64-bit process on 64-bit Windows and cannot load it.
//
// Without a path the library is taken from the folder QUORBEL_HOME names, or
// else from this program's folder (a kiosk application lives in the kiosk
// folder, beside Quorbel.dll). Loaded by its full path from the kiosk folder,
// the library finds its drivers there although the host program (mono) lives
// elsewhere (include/quorbel.h, "The kiosk folder").
//
// What an integrator must know (include/quorbel.h says it in full):
//  - The calls use stdcall on Windows: declare them with
//    CallingConvention.StdCall, as below (the default on Windows, but a
//    Cdecl declaration corrupts the stack). On Linux there is one convention
//    and the setting is ignored.
//  - Texts are ANSI (CharSet.Ansi): the system's code page on Windows. The
//    card texts come back as the driver's bytes, unconverted.
//  - Every call returns a 32-bit status: -1 driver not loaded, -2 driver
//    lacks the function, -3 device could not be opened, -10 time limit passed
//    or stopped, -11 argument refused, -12 the library failed; 0 and positive
//    values are the call's result (a length for the reads).
//  - The reads take a buffer but no size, and write no terminating zero: pass
//    a byte[] large enough (never a StringBuilder, whose capacity the library
//    cannot see) and use the status as the length.
//  - Calls on one device should not overlap (a second one waits for the
//    first); a read runs on the calling thread until it is done, its time
//    limit passes or EndOper from another thread stops it.

using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

static class Quorbel
{
    // "quorbel" is Quorbel.dll on Windows and, under mono on Linux,
    // libquorbel.so.0 (the library's SONAME, mapped in KioskDemo.exe.config).
    // The runtime binds the name at the first call; Load() below has put the
    // chosen file in the process by then, and the name matches it.
    const string Library = "quorbel";

    [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi)]
    public static extern int IsPrintOK(string printerName, int printerType);

    [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi)]
    public static extern int GetPrinterStatus(string printerName, int printerType);

    // The buffer is pinned for the call and written in place.
    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern int ReadIDCard([In, Out] byte[] buffer, int type, int secTimeout);

    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern int QrScan([In, Out] byte[] buffer, int secTimeout);

    [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi)]
    public static extern int EndOper(string type);

    // Loading a file by its path first makes the DllImports above bind to
    // it: Windows reuses a loaded module of the same name, and the dynamic
    // linker one whose SONAME ("libquorbel.so.0") is the name asked for. Mono
    // looks in the program's folder before that, though: with a
    // libquorbel.so beside the program, the calls go to that one, whatever
    // path was given. The library stays loaded until the process ends, so
    // every call has returned before it is unloaded.
    [DllImport("kernel32", CharSet = CharSet.Ansi, SetLastError = true)]
    static extern IntPtr LoadLibraryA(string path);

    [DllImport("libdl.so.2")]
    static extern IntPtr dlopen(string path, int flags);

    [DllImport("libdl.so.2")]
    static extern IntPtr dlerror();

    const int RTLD_NOW = 2;

    public static bool OnWindows
    {
        get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
    }

    public static string LibraryFile
    {
        get { return OnWindows ? "Quorbel.dll" : "libquorbel.so"; }
    }

    // Null when loaded, else why not.
    public static string Load(string path)
    {
        if (OnWindows)
        {
            if (LoadLibraryA(path) != IntPtr.Zero)
            {
                return null;
            }
            return "LoadLibrary failed with error " + Marshal.GetLastWin32Error();
        }
        if (dlopen(path, RTLD_NOW) != IntPtr.Zero)
        {
            return null;
        }
        return Marshal.PtrToStringAnsi(dlerror()) ?? "dlopen failed";
    }
}

static class KioskDemo
{
    // Buffer sizes, from include/quorbel.h. A QR code is at most 2,048 bytes.
    // The card text (type 0) is at most 1,263 bytes of card texts, 14
    // separators, "N" and the photo's path (the kiosk folder +
    // "temp\IDphoto.bmp"); 4,096 bytes leave room for any kiosk folder's path.
    const int CodeBufferSize = 2048;
    const int CardBufferSize = 4096;
    // ReadIDCard's type 0: all fifteen positions, joined with '|'.
    const int AllPositions = 0;

    static string Meaning(int status)
    {
        switch (status)
        {
            case -1: return "driver not loaded";
            case -2: return "driver lacks the function";
            case -3: return "device could not be opened";
            case -10: return "time limit passed or stopped";
            case -11: return "argument refused";
            case -12: return "the library failed";
            default: return status < 0 ? "unknown" : "driver's answer";
        }
    }

    // A printer's status: 0 is ready; the laser printer reports an empty
    // tray as 24, 25 or 62 (trays 1, 2, 3).
    static string PrinterMeaning(int status)
    {
        switch (status)
        {
            case 0: return "ready";
            case 24: return "tray 1 empty";
            case 25: return "tray 2 empty";
            case 62: return "tray 3 empty";
            default: return Meaning(status);
        }
    }

    static void CheckPrinter(string label, string name, int type)
    {
        int ok = Quorbel.IsPrintOK(name, type);
        int status = Quorbel.GetPrinterStatus(name, type);
        Console.WriteLine("{0}: IsPrintOK {1} ({2}), GetPrinterStatus {3} ({4})", label, ok,
                          PrinterMeaning(ok), status, PrinterMeaning(status));
    }

    // Personal data stays off the screen and out of logs: the first
    // character shows, the rest is masked.
    static string Masked(string text)
    {
        return text.Length == 0 ? text : text.Substring(0, 1) + new string('*', text.Length - 1);
    }

    // The driver's bytes as text: the ANSI code page, as CharSet.Ansi uses
    // (on Windows; mono on Linux takes UTF-8 for both).
    static string Text(byte[] buffer, int length)
    {
        return Encoding.Default.GetString(buffer, 0, length);
    }

    static void ReadCard()
    {
        byte[] buffer = new byte[CardBufferSize];
        // A time limit in seconds; a kiosk gives the patient a while.
        int length = Quorbel.ReadIDCard(buffer, AllPositions, 30);
        if (length < 0)
        {
            Console.WriteLine("ID card: {0} ({1})", length, Meaning(length));
            return;
        }
        // No terminating zero: the status is the length.
        string[] fields = Text(buffer, length).Split('|');
        // Positions: 1 name, 2 sex, 3 nation, 4 birth date, 5 address, 6 ID
        // number, 7 issuer, 8 and 9 valid from and to, ..., 15 the photo's path.
        if (fields.Length != 15)
        {
            Console.WriteLine("ID card: {0} bytes, {1} positions", length, fields.Length);
            return;
        }
        Console.WriteLine("ID card: {0} bytes, name {1}, ID number {2}, photo {3}", length,
                          Masked(fields[0]), Masked(fields[5]), fields[14]);
    }

    static void ScanCode()
    {
        byte[] buffer = new byte[CodeBufferSize];
        int length = Quorbel.QrScan(buffer, 30);
        if (length < 0)
        {
            Console.WriteLine("QR code: {0} ({1})", length, Meaning(length));
            return;
        }
        // A code may hold any bytes, zero bytes too; this one is shown as text.
        Console.WriteLine("QR code: {0} bytes, {1}", length, Text(buffer, length));
    }

    // A read without a time limit, stopped from a second thread as a Cancel
    // button would. A stop sent before the read has started is ignored (the
    // read clears it as it starts), so the stopping thread repeats it every
    // second until the read has returned. EndOper itself returns at once.
    static void CancelRead()
    {
        ManualResetEvent returned = new ManualResetEvent(false);
        Thread cancel = new Thread(() =>
        {
            returned.WaitOne(500);
            while (!returned.WaitOne(0))
            {
                Quorbel.EndOper("ReadIDCard");
                returned.WaitOne(1000);
            }
        });
        cancel.Start();
        byte[] buffer = new byte[CardBufferSize];
        int status = Quorbel.ReadIDCard(buffer, AllPositions, 0);
        returned.Set();
        cancel.Join();
        Console.WriteLine("cancelled read: {0} ({1})", status,
                          status == -10 ? "stopped" : Meaning(status));
    }

    static string LibraryPath(string[] args)
    {
        if (args.Length > 0)
        {
            return args[0];
        }
        string home = Environment.GetEnvironmentVariable("QUORBEL_HOME");
        string folder = !string.IsNullOrEmpty(home)
                            ? home
                            : AppDomain.CurrentDomain.BaseDirectory;
        return Path.Combine(folder, Quorbel.LibraryFile);
    }

    static int Main(string[] args)
    {
        string path = LibraryPath(args);
        string error = Quorbel.Load(path);
        if (error != null)
        {
            Console.WriteLine("cannot load {0}: {1}", path, error);
            return 1;
        }
        try
        {
            // printerType 0 is the bill printer, 1 the laser printer; the name
            // goes to the bill printer's driver as it is.
            CheckPrinter("bill printer", "BILL", 0);
            CheckPrinter("laser printer", "LASER", 1);
            ReadCard();
            ScanCode();
            CancelRead();
        }
        catch (EntryPointNotFoundException missing)
        {
            Console.WriteLine("the library lacks a call: {0}", missing.Message);
            return 1;
        }
        return 0;
    }
}
