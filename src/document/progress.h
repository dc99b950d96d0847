// How a long read or save tells how far it has come, and learns that the user wants it stopped.
// The document and file layers call it between pieces of work; the window shows it. The base class
// shows nothing and never stops.
#pragma once

#include <QtGlobal>

class Progress
{
public:
    // copying: the old text of a file written in place, kept before it is written over.
    enum Phase { reading, checking, indexing, copying, writing };

    virtual ~Progress() = default;

    // done of total bytes of phase; false once the user asked to stop, and from then on, until
    // unstoppable(): after it, always true.
    virtual bool advance(Phase, qint64 /*done*/, qint64 /*total*/) { return true; }
    // From here the work runs to its end: a save that has begun to change the file.
    virtual void unstoppable() {}

    static Progress &none()
    {
        static Progress silent;
        return silent;
    }
};
