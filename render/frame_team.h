#pragma once
// A mesh's frames on the run's threads: the threads, and the storage a team
// of them draws with (frame_storage.h), cut for the largest team the mesh's
// frames take. The caller makes one beside the threads once the mesh is
// loaded, and keeps it for the mesh's frames; another mesh, or another set of
// frames of the same mesh drawn at the same time, takes another.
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
    // threads' count and the frame's rows. Both throw RendererException when
    // the storage cannot be had.
    FrameTeam(Object& object, RenderThreads& threads, int largestTeam);
    FrameTeam(const FrameTeam&) = delete;
    FrameTeam& operator=(const FrameTeam&) = delete;

    // Starts every thread the largest team needs, so that a run which cannot
    // have them stops before anything is drawn: gives the reason ("cannot
    // start 300 drawing threads: Resource temporarily unavailable"), or
    // nothing when they run.
    std::string start();

    Object& object;
    RenderThreads& threads;
    const int largestTeam;
    // The frames' storage on a team of two or more; none for a largest team of one.
    const std::unique_ptr<FrameStorage> storage;
};
