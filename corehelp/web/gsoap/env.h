// Nothing of its own: soapcpp2 turns this into the global fault and header
// serializers that the engine library calls, shared by the two services.
