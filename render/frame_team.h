#pragma once
// A mesh's frames on the run's threads: the threads, and the storage a team
// of them draws with (frame_storage.h), cut for the largest team the mesh's
// frames take. The caller makes one beside the threads once the mesh is
// loaded, and keeps it for the mesh's frames; another mesh takes another, and
// two never share a byte. Frames drawn at the same time need more than their
// own FrameTeam: frame_pipeline.h lists what every frame still shares.
#include <memory>
#include <string>

#include "render/frame_storage.h"

class RenderThreads;
struct Object;

class FrameTeam {
public:
    // For teams of up to the largest that the object's frames take on threads.
    FrameTeam(Object& object, RenderThreads& threads);
    // For teams of up to largestTeam, whatever the mesh's size: at most the
    // threads' count and the frame's rows.
    FrameTeam(Object& object, RenderThreads& threads, int largestTeam);
    FrameTeam(const FrameTeam&) = delete;
    FrameTeam& operator=(const FrameTeam&) = delete;

    // Starts every thread the largest team needs, as many as the system
    // gives; the frames are drawn on those, byte for byte as on all of them.
    // Gives nothing when every one runs, else what to tell the user ("drawing
    // on 57 of 300 threads, as the system gives no more: Resource temporarily
    // unavailable; ...", with the limits that bound threads).
    std::string start();

    Object& object;
    RenderThreads& threads;
    const int largestTeam;
    // The storage of the frames on a team of two or more, made by the first
    // frame drawn on this FrameTeam, whatever its own team, so that no later
    // frame allocates; never for a largest team of one. Throws
    // RendererException, with the frame undrawn, when it cannot be had.
    FrameStorage& storage();

private:
    std::unique_ptr<FrameStorage> made_;
};
