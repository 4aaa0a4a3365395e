#pragma once

#include <gst/gst.h>

#include <memory>
#include <mutex>

namespace mci {

// The GObject side of a sink that hands its stream to the player through a ring (SoundRingSink,
// PictureRingSink): an element type derived from one of GStreamer's sink classes, each instance of
// which owns the C++ object that does the sink's work, made with the element and deleted when the
// element is finalized. The sink's own class_init fills in the steps it takes over, which find the
// object through sinkOf() and chain up through parentClass().
//
// Sink names the parent's instance and class structures (Sink::Element, Sink::ElementClass) and its end
// of the player's output channel (Sink::Channel), and is made from its element and the channel on
// which it opens its streams.
template<typename Sink>
class RingSinkShell
{
public:
    using Element = typename Sink::Element;
    using ElementClass = typename Sink::ElementClass;

    // The element's type, as GObject and GStreamer's registry know it.
    struct Type
    {
        const char *typeName;
        const char *factoryName;
        GType parent;
        void (*classInit)(ElementClass *klass);
    };

    // A new element (a floating reference) whose sink opens its streams on channel, or nullptr when
    // none can be made. The first registers the type.
    static GstElement *make(const Type &type, std::shared_ptr<typename Sink::Channel> channel)
    {
        static std::once_flag registration;
        std::call_once(registration, [&type] {
            s_classInit = type.classInit;
            const GType registered = g_type_register_static_simple(type.parent, type.typeName, sizeof(Class), &initClass,
                                                                   sizeof(Instance), &initInstance, GTypeFlags(0));
            gst_element_register(nullptr, type.factoryName, GST_RANK_NONE, registered);
        });
        GstElement *element = gst_element_factory_make(type.factoryName, nullptr);
        if (!element)
            return nullptr;
        reinterpret_cast<Instance *>(element)->sink = new Sink(reinterpret_cast<Element *>(element), std::move(channel));
        return element;
    }

    static Sink *sinkOf(gpointer element) { return static_cast<Instance *>(element)->sink; }
    static ElementClass *parentClass() { return s_parentClass; }

private:
    struct Instance
    {
        Element parent;
        Sink *sink;
    };
    struct Class
    {
        ElementClass parent;
    };

    static void initClass(gpointer klass, gpointer)
    {
        s_parentClass = static_cast<ElementClass *>(g_type_class_peek_parent(klass));
        G_OBJECT_CLASS(klass)->finalize = &finalize;
        s_classInit(static_cast<ElementClass *>(klass));
    }
    static void initInstance(GTypeInstance *instance, gpointer)
    {
        reinterpret_cast<Instance *>(instance)->sink = nullptr;
    }
    static void finalize(GObject *object)
    {
        delete sinkOf(object);
        G_OBJECT_CLASS(s_parentClass)->finalize(object);
    }

    static inline ElementClass *s_parentClass = nullptr;
    static inline void (*s_classInit)(ElementClass *) = nullptr;
};

} // namespace mci
